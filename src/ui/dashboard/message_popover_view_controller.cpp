#include "ui/dashboard/message_popover_view_controller.h"

#include "platform/log.h"
#include "ui/kit/anchored_popover.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace qox::dashboard {

namespace {

// A wrapping label asks for the width its text needs up to its maximum: a plain QLabel
// picks a narrow width of its own and makes a short message a tall column.
class FittedLabel : public QLabel {
  public:
    using QLabel::QLabel;
    QSize sizeHint() const override {
        const QRect bounds = fontMetrics().boundingRect(
            QRect(0, 0, maximumWidth(), QWIDGETSIZE_MAX), Qt::TextWordWrap, text());
        const int width = std::min(maximumWidth(), bounds.width() + 1);
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

}  // namespace

MessagePopoverViewController::MessagePopoverViewController(const QString& message, QWidget* parent)
    : kit::BaseViewController(nullptr, parent), label_(new FittedLabel(message, this)) {
    setObjectName(QStringLiteral("MessagePopoverViewController"));
    label_->setObjectName(QStringLiteral("message"));
    label_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(label_);
    setMaximumWidth(kMaximumWidth);
    label_->setMaximumWidth(kMaximumWidth - 24);
}

InfoPopoverPresenter::~InfoPopoverPresenter() {
    close();
}

void InfoPopoverPresenter::close() {
    closeTimer_.cancel();
    if (active_) active_->close();
    active_ = nullptr;
}

bool InfoPopoverPresenter::show(const QString& text, QWidget* anchor) {
    if (active_) {
        close();
        // Closing a popup hands activation back to the window, which closes every popup shown
        // before that event is handled: let it pass first.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (!anchor || !anchor->window()->isVisible()) {
        platform::Log::line("Dashboard", "the info button is not in a shown window; no popover");
        return false;
    }
    auto* popover = new kit::AnchoredPopover(new MessagePopoverViewController(text), anchor);
    popover->setObjectName(QStringLiteral("infoPopover"));
    active_ = popover;
    popover->showAnchored();
    // Above its button when the window has room there: below, it would cover the titles of
    // the row underneath.
    const QPoint anchorTop = anchor->mapToGlobal(QPoint(0, 0));
    const int above = anchorTop.y() - popover->height() - 4;
    if (above >= anchor->window()->mapToGlobal(QPoint(0, 0)).y()) {
        popover->move(popover->x(), above);
    }
    if (timers_) {
        QPointer<kit::AnchoredPopover> shown(popover);
        closeTimer_ = timers_->scheduleOnce(std::chrono::seconds(3), [this, shown] {
            if (shown && shown == active_) close();
        });
    }
    return true;
}

}  // namespace qox::dashboard
