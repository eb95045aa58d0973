/*
 * Asks a two-button question over a host widget: a dimming child covers the host, and a panel
 * centred on it holds the texts and buttons. Cancel, Escape and confirm run the caller's action
 * and then dismiss(), which fades the cover out before the views and the popup object are deleted.
 * Once dismissing_ is set, further answers are ignored. A filter on the host keeps the cover at
 * its size, while key handling and a watch on focus changes hold the keyboard inside.
 */
#include "ui/kit/in_window_popup.h"

#include "ui/kit/custom_button_view.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace qox::kit {

namespace {

// Dims the content under the popup and hands every click on it to the popup's owner. The
// keyboard stays with the popup too: Tab cycles through its own controls, Escape is its cancel,
// and no other key reaches the controls under the dimmed window.
class PopupBackground : public QWidget {
  public:
    PopupBackground(QWidget* parent, std::function<void()> outsideClick,
                    std::function<void()> escape)
        : QWidget(parent), outsideClick_(std::move(outsideClick)), escape_(std::move(escape)) {
        setObjectName(QStringLiteral("popupBackground"));
    }

    // The popup's controls Tab reaches, in focus-chain order.
    QList<QWidget*> tabStops() const {
        QList<QWidget*> stops;
        // The focus chain is a ring through the whole window, so the walk ends on coming back to
        // this widget, and controls outside the cover are skipped.
        for (QWidget* next = nextInFocusChain(); next != this; next = next->nextInFocusChain()) {
            if (isAncestorOf(next) && next->isVisibleTo(this) && next->isEnabled() &&
                (next->focusPolicy() & Qt::TabFocus)) {
                stops.append(next);
            }
        }
        return stops;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 140));
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (outsideClick_) outsideClick_();
    }
    // A child's Tab press climbs through its parents' focusNextPrevChild() to this one. Returning
    // true even with no stops ends the climb here, before the host can move the focus to a control
    // underneath.
    bool focusNextPrevChild(bool next) override {
        const QList<QWidget*> stops = tabStops();
        if (stops.isEmpty()) return true;
        const auto count = stops.size();
        const auto at = stops.indexOf(QApplication::focusWidget());
        // Adding count - 1 steps back without a negative remainder: of 3 stops, Backtab from 0
        // gives (0 + 2) % 3 = 2, and Tab from 2 gives 0. When the focus is on none of them, Tab
        // starts at the first and Backtab at the last.
        const auto target = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
        stops[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    // Keys the focused control ignores propagate up to here; accepting them keeps them from the
    // host.
    void keyPressEvent(QKeyEvent* event) override {
        event->accept();
        if (event->key() == Qt::Key_Escape && escape_) escape_();
    }
    void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }

  private:
    std::function<void()> outsideClick_;
    std::function<void()> escape_;
};

class PopupPanel : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::named("BorderColor2"), 1));
        painter.setBrush(Theme::named("AlertBackground"));
        // The half-pixel inset puts a 1-pixel pen on whole pixels, inside the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    // A click on the popup itself is no outside click.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

}  // namespace

InWindowPopup::InWindowPopup(QWidget* host, const Texts& texts) : QObject(host), host_(host) {
    auto* background = new PopupBackground(
        host, [this] { handleOutsideClick(); }, [this] { handleCancel(); });
    background->setGeometry(host->rect());
    backgroundView_ = background;

    auto* popup = new PopupPanel(background);
    popup->setObjectName(QStringLiteral("popupView"));
    popup->setFixedWidth(340);
    auto* title = new QLabel(texts.title, popup);
    title->setObjectName(QStringLiteral("popupTitle"));
    title->setWordWrap(true);
    QFont heading = title->font();
    heading.setPixelSize(16);
    heading.setBold(true);
    title->setFont(heading);
    auto* message = new QLabel(texts.message, popup);
    message->setObjectName(QStringLiteral("popupMessage"));
    message->setWordWrap(true);
    auto* cancel = new CustomButtonView(texts.cancel, Theme::named("HeadingText"), popup);
    cancel->setObjectName(QStringLiteral("popupCancel"));
    cancel->setBorderColor(Theme::named("BorderColor2"));
    cancel->clickHandler = [this] { handleCancel(); };
    auto* confirm = new CustomButtonView(texts.confirm, Theme::named("HighlightedText"), popup);
    confirm->setObjectName(QStringLiteral("popupConfirm"));
    confirm->setBackgroundColor(Theme::named("Accent"));
    confirm->setBorderColor(Theme::named("Accent"));
    confirm->clickHandler = [this] { handleConfirm(); };

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(message);
    column->addLayout(buttons);
    auto* centre = new QGridLayout(background);
    centre->addWidget(popup, 0, 0, Qt::AlignCenter);
    popupView_ = popup;

    // The cover is in no layout of the host, so it follows the host's size only through this
    // filter.
    host->installEventFilter(this);
    appearanceObservation_ = true;
    background->show();
    background->raise();
    confirm->setFocus();
    // Whatever moves the focus while the popup shows (a click, a control that takes it by
    // itself), it comes back inside: the window's keys belong to the popup.
    connect(qApp, &QApplication::focusChanged, this, [this, confirm](QWidget*, QWidget* now) {
        // The confirm button lives under the cover, so the cover is checked before the button is
        // used. A null widget means the focus left the application's widgets, and nothing is
        // pulled back.
        if (dismissing_ || !backgroundView_ || now == nullptr) return;
        // Focus in another window is left alone, so a separate dialog keeps its keyboard.
        if (now->window() != backgroundView_->window() || backgroundView_->isAncestorOf(now)) {
            return;
        }
        confirm->setFocus(Qt::OtherFocusReason);
    });
}

InWindowPopup* InWindowPopup::show(QWidget* host, const Texts& texts,
                                   std::function<void()> cancelAction,
                                   std::function<void()> confirmAction) {
    if (host == nullptr) return nullptr;
    // The host owns the popup, which also deletes itself after dismissal, so a caller's kept
    // pointer goes stale.
    auto* popup = new InWindowPopup(host, texts);
    // The popup is already visible here, but clicks and keys come from the event loop, so none
    // arrives before the actions are set.
    popup->cancelAction = std::move(cancelAction);
    popup->confirmAction = std::move(confirmAction);
    return popup;
}

void InWindowPopup::handleCancel() {
    if (dismissing_) return;
    if (cancelAction) cancelAction();
    dismiss();
}

void InWindowPopup::handleConfirm() {
    if (dismissing_) return;
    // The action may call dismiss() itself; the call below then returns at the flag.
    if (confirmAction) confirmAction();
    dismiss();
}

void InWindowPopup::dismiss() {
    if (dismissing_) return;
    dismissing_ = true;
    // Waiting for the event loop lets the click or key handler that asked for this return before
    // any view is deleted. With this object as context, the timer is dropped if the popup goes
    // first.
    QTimer::singleShot(0, this, [this] {
        if (!backgroundView_) {
            finishDismissal();
            return;
        }
        auto* effect = new QGraphicsOpacityEffect(backgroundView_);
        // The widget takes ownership of the effect, so it goes with the cover.
        backgroundView_->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", this);
        fade->setDuration(kFadeMs);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, this, [this] { finishDismissal(); });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void InWindowPopup::finishDismissal() {
    // The panel is the cover's child; deleting it first takes it off the cover's list, so it is
    // not deleted twice.
    delete popupView_.data();
    delete backgroundView_.data();
    if (appearanceObservation_ && host_) host_->removeEventFilter(this);
    appearanceObservation_ = false;
    // This can run inside the finished signal of an animation this object owns, so a direct delete
    // would destroy the sender while it is emitting.
    deleteLater();
}

bool InWindowPopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize && backgroundView_) {
        // The cover's grid layout then centres the panel again.
        backgroundView_->setGeometry(host_->rect());
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qox::kit
