/*
 * Draws the troubleshooting page and forwards clicks to its TroubleshootScreen, which holds the
 * state. A request is handed over first, then the show event lets the screen start its check. Each
 * observed change leads to refresh(), which redraws the page from the screen's current values.
 * Clicks on the first two buttons look up the current action and send it back to the screen.
 */
#include "ui/support/troubleshoot_view_controller.h"

#include "ui/kit/segue_registry.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace qox::support {

namespace {

QLabel* textLabel(const char* name, int pixelSize, bool bold, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QPushButton* button(const char* name, QWidget* parent) {
    auto* control = new QPushButton(parent);
    control->setObjectName(QString::fromLatin1(name));
    // This name stays the same in every state, while refresh() changes the visible text.
    control->setAccessibleName(QString::fromLatin1(name));
    control->setMinimumSize(260, 36);
    control->setCursor(Qt::PointingHandCursor);
    return control;
}

}  // namespace

// Order matters here: the preferences callback goes into the services before they are moved into
// the screen, the screen exists before its observables are watched, and the widgets exist before
// the first refresh().
TroubleshootViewController::TroubleshootViewController(TroubleshootScreen::Services services,
                                                       SupportTexts texts, QWidget* parent)
    : QWidget(parent), texts_(std::move(texts)) {
    setObjectName(QStringLiteral("TroubleshootViewController"));
    // A QWidget subclass does not paint a style sheet's background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground, true);
    // The preferences window opens on the protocols page, as the connect screen opens it.
    QPointer<TroubleshootViewController> self(this);
    // Replaces any callback the caller passed in. The screen keeps this function, so it holds a
    // guarded pointer that turns null with the widget.
    services.openPreferences = [self](int tab) {
        if (!self) return;
        // The page number travels as a property of the destination window: openPreferences(1) sets
        // "selectedTab" to 1.
        kit::SegueRegistry::shared().perform(kSeguePreferences, self, [tab](QWidget* destination) {
            destination->setProperty("selectedTab", tab);
        });
    };
    screen_ = std::make_unique<TroubleshootScreen>(std::move(services));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 16, 40, 32);
    layout->setSpacing(14);
    auto* top = new QHBoxLayout();
    top->addStretch(1);
    cancel_ = new QPushButton(texts_("feedback.troubleshoot.close"), this);
    cancel_->setObjectName(QStringLiteral("buttonCancel"));
    cancel_->setFlat(true);
    cancel_->setCursor(Qt::PointingHandCursor);
    top->addWidget(cancel_);
    layout->addLayout(top);
    layout->addStretch(1);
    title_ = textLabel("userStatusTitle", 24, true, this);
    message_ = textLabel("userStatusMessage", 14, false, this);
    message_->setMinimumWidth(320);
    checking_ = textLabel("troubleshootChecking", 13, false, this);
    checking_->setText(texts_("feedback.troubleshoot.checking"));
    layout->addWidget(title_);
    layout->addWidget(message_);
    layout->addWidget(checking_);
    layout->addSpacing(10);
    buttonPrimary_ = button("buttonPrimary", this);
    buttonSecondary_ = button("buttonSecondary", this);
    buttonTertiary_ = button("buttonTertiary", this);
    buttonPrimary_->setDefault(true);
    // No state gives the third button a text or an action.
    buttonTertiary_->hide();
    for (QPushButton* control : {buttonPrimary_, buttonSecondary_, buttonTertiary_}) {
        // A hidden widget takes no room in a Qt layout, so the column closes up when a state has
        // fewer buttons.
        layout->addWidget(control, 0, Qt::AlignHCenter);
    }
    layout->addStretch(2);

    // The action is looked up at the click, so one connection serves every state.
    connect(buttonPrimary_, &QPushButton::clicked, this, [this] { press(true); });
    connect(buttonSecondary_, &QPushButton::clicked, this, [this] { press(false); });
    connect(cancel_, &QPushButton::clicked, this,
            [this] { screen_->perform(TroubleshootScreen::Action::cancel); });

    // The subscriptions are kept as members declared after screen_, and so are destroyed before
    // the observables they refer to. Keep that order in the class.
    auto watchText = [this](platform::Observable<std::string>& observable) {
        textSubscriptions_.push_back(observable.observe([this](const std::string&) { refresh(); }));
    };
    watchText(screen_->userStatusTitle);
    watchText(screen_->userStatusMessage);
    watchText(screen_->primaryButtonText);
    watchText(screen_->secondaryButtonText);
    flagSubscriptions_.push_back(screen_->loading.observe([this](bool) { refresh(); }));
    flagSubscriptions_.push_back(screen_->showUserStatusView.observe([this](bool) { refresh(); }));
    // Draws the starting values, so the page does not depend on a first change to look right.
    refresh();
}

// Must run before the page is shown: the screen copies the properties when the check starts and
// reads the article when the state is chosen.
void TroubleshootViewController::takeRequest(
    const dashboard::ConnectionStateWatcher::TroubleshootRequest& request) {
    screen_->utcProperties = request.utcProperties;
    screen_->error = request.error;
    screen_->updateSupportArticleURL();
}

// Qt also sends show events when a minimised window is restored. The screen compares connection
// ids, so such an event starts no new check for the same attempt.
void TroubleshootViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    screen_->viewWillAppear();
}

void TroubleshootViewController::press(bool primary) {
    const auto action = primary ? screen_->primaryAction() : screen_->secondaryAction();
    // While a check runs the actions are empty, and a press does nothing.
    if (action) screen_->perform(*action);
}

// Rebuilds everything from the screen instead of applying the one change, so the order in which
// the observables fire does not affect the final picture.
void TroubleshootViewController::refresh() {
    // An empty key means "no text" and is not looked up; the visibility tests below rely on the
    // empty string it gives.
    auto text = [this](const std::string& key) { return key.empty() ? QString() : texts_(key); };
    const bool statusShown = screen_->showUserStatusView.get();
    title_->setText(text(screen_->userStatusTitle.get()));
    message_->setText(text(screen_->userStatusMessage.get()));
    title_->setVisible(statusShown && !title_->text().isEmpty());
    message_->setVisible(statusShown && !message_->text().isEmpty());
    checking_->setVisible(screen_->loading.get());
    const QString primary = text(screen_->primaryButtonText.get());
    const QString secondary = text(screen_->secondaryButtonText.get());
    buttonPrimary_->setText(primary);
    buttonSecondary_->setText(secondary);
    // In the expired state, for instance, the first button has a key and the second has none, so
    // only the first is visible.
    buttonPrimary_->setVisible(!primary.isEmpty());
    buttonSecondary_->setVisible(!secondary.isEmpty());
}

}  // namespace qox::support
