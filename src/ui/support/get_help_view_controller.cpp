/*
 * Builds the help page's entries and runs what each one opens. A click goes through buttonClicked,
 * which calls one of the two actions, or builds an address and hands it to the in-app window (the
 * FAQ) or the browser. That window and its close button are children of the overlay host, so they
 * can cover more than this widget. Opening and closing both go through fadeWebPage, which keeps
 * one running animation in fade_; closing ends in resetWebPage, which leaves the overlay blank and
 * hidden.
 */
#include "ui/support/get_help_view_controller.h"

#include "platform/log.h"
#include "ui/kit/theme.h"
#include "ui/support/support_rules.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qox::support {

namespace {

struct EntryText {
    HelpEntry entry;
    // Text keys, not display text: retranslate() looks both up again on a language change.
    const char* title;
    const char* detail;
};

// The order here is the order of the buttons on screen. The tag comes from the enum value, so
// moving a row does not change what its button opens.
constexpr EntryText kEntries[] = {
    {HelpEntry::SupportTicket, "support.help.ticket", "support.help.ticket.detail"},
    {HelpEntry::ReportBug, "support.help.bug", "support.help.bug.detail"},
    {HelpEntry::Faq, "support.help.faq", "support.help.faq.detail"},
    {HelpEntry::SupportCentre, "support.help.centre", "support.help.centre.detail"},
    {HelpEntry::LiveChat, "support.help.chat", "support.help.chat.detail"},
};

// The cast is unchecked, so no other kind of effect may be set on a widget passed here. The first
// call creates the effect, which the widget then owns, and later calls reuse it.
QGraphicsOpacityEffect* opacityOf(QWidget* widget) {
    auto* effect = static_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

}  // namespace

// Members are initialised in declaration order, so services_ is already filled when texts_ reads
// the localizer from it. Without a host the overlay lies on this widget itself.
GetHelpViewController::GetHelpViewController(SupportServices services, Actions actions,
                                             QWidget* overlayHost, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      texts_(services_.localizer),
      actions_(std::move(actions)),
      overlayHost_(overlayHost ? overlayHost : this) {
    setObjectName(kScene);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    auto* title = new QLabel(this);
    title->setObjectName("helpTitle");
    QFont font = title->font();
    font.setPixelSize(18);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    title_ = title;
    for (const auto& entry : kEntries) {
        auto* button = new QPushButton(this);
        const int tag = static_cast<int>(entry.entry);
        // entry() finds the button again by this name, so both places must build it the same way.
        button->setObjectName(QStringLiteral("helpEntry%1").arg(tag));
        button->setProperty("tag", tag);
        button->setMinimumHeight(52);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 12px;"));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, tag] { buttonClicked(tag); });
        layout->addWidget(button);
    }
    layout->addStretch();

    webViewWindow_ = new QWidget(overlayHost_);
    webViewWindow_->setObjectName("webViewWindow");
    webViewWindow_->setAutoFillBackground(true);
    auto* windowLayout = new QVBoxLayout(webViewWindow_);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    btnWebViewClose_ = new QPushButton(overlayHost_);
    btnWebViewClose_->setObjectName("btnWebViewClose");
    btnWebViewClose_->setCursor(Qt::PointingHandCursor);
    connect(btnWebViewClose_, &QPushButton::clicked, this, [this] { closeWebPage(); });
    // fadeWebPage starts from the current opacity, so zero here makes the first opening fade in
    // from nothing.
    opacityOf(webViewWindow_)->setOpacity(0);
    opacityOf(btnWebViewClose_)->setOpacity(0);
    webViewWindow_->hide();
    btnWebViewClose_->hide();
    // The host's resizes do not arrive here as this widget's own events, so the overlay follows
    // them through the filter.
    overlayHost_->installEventFilter(this);
    placeOverlay();
    retranslate();
}

QPushButton* GetHelpViewController::entry(int tag) const {
    return findChild<QPushButton*>(QStringLiteral("helpEntry%1").arg(tag));
}

// Measured against the host, so the answer holds even while the host itself is hidden. It stays
// true during the closing fade, because the window is hidden only when that ends.
bool GetHelpViewController::webPageOpen() const {
    return webViewWindow_->isVisibleTo(overlayHost_);
}

// The two form entries return inside the switch, so only the web entries reach the address and the
// tracking below. An action that was not set is skipped.
void GetHelpViewController::buttonClicked(int tag) {
    const auto entry = helpEntryFromTag(tag);
    if (!entry) return;
    using Event = core::EventTracker::Event;
    std::string base;
    Event event = Event::appViewFaqs;
    switch (*entry) {
        case HelpEntry::SupportTicket:
            if (actions_.showSubmitTicket) actions_.showSubmitTicket();
            return;
        case HelpEntry::ReportBug:
            if (actions_.showReportBug) actions_.showReportBug();
            return;
        case HelpEntry::Faq:
            base = services_.faqUrl;
            event = Event::appViewFaqs;
            break;
        case HelpEntry::SupportCentre:
            base = services_.supportCentreUrl;
            event = Event::appViewSupportScreen;
            break;
        case HelpEntry::LiveChat:
            base = services_.supportAnswersUrl;
            event = Event::appRouteLiveChat;
            break;
    }
    // Without query items the base is used as it stands, with no "mode" added either.
    const auto address = services_.tickets.queryItems
                             ? helpAddress(base, *services_.tickets.queryItems, services_.dark())
                             : std::optional<std::string>(base);
    // An address that cannot be built opens nothing and is not tracked.
    if (!address) {
        platform::Log::line("GetHelp", "No help address for " + base);
        return;
    }
    platform::Log::line("HELP URL: " + *address);
    if (*entry == HelpEntry::Faq) {
        showWebPage(*address);
    } else {
        services_.openInBrowser(*address);
    }
    services_.track(event);
}

void GetHelpViewController::showWebPage(const std::string& url) {
    // The window's content is made on the first opening only; either pointer being set means the
    // layout already holds it.
    if (!webView_ && !unavailable_) {
        if (services_.makeWebView) {
            SupportWebViewSetup setup;
            setup.kind = WebPageKind::HelpCentre;
            webView_ = services_.makeWebView(setup, webViewWindow_);
        }
        QWidget* content = webView_ ? webView_->widget() : nullptr;
        if (!content) {
            // No web views in this run: the window says so rather than staying blank.
            auto* label = new QLabel(texts_("support.web.unavailable"), webViewWindow_);
            label->setObjectName("webUnavailable");
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            unavailable_ = label;
            content = label;
        }
        webViewWindow_->layout()->addWidget(content);
    }
    if (webView_) {
        // The blank page goes first so that a page from an earlier opening is not left on view
        // while the new one loads.
        webView_->loadBlankPage(services_.dark());
        webView_->load(QUrl(QString::fromStdString(url)));
    }
    // The constructor placed the overlay before the close button had its text, so its size is
    // measured again here.
    placeOverlay();
    webViewWindow_->show();
    btnWebViewClose_->show();
    // The order matters: raised last, the close button ends above the page that would otherwise
    // cover it.
    webViewWindow_->raise();
    btnWebViewClose_->raise();
    fadeWebPage(1.0, nullptr);
}

void GetHelpViewController::closeWebPage() {
    // The reset waits for the end of the fade; done at once, it would hide the window before the
    // fade could be seen.
    fadeWebPage(0.0, [this] { resetWebPage(); });
}

void GetHelpViewController::fadeWebPage(double to, std::function<void()> done) {
    // A fade stopped early does not emit finished, so its `done` never runs. Reopening during a
    // closing fade therefore does not end with the window being hidden.
    if (fade_) fade_->stop();
    auto* windowEffect = opacityOf(webViewWindow_);
    auto* buttonEffect = opacityOf(btnWebViewClose_);
    // A completed fade-in switched this effect off; left off, the next fade would not show.
    windowEffect->setEnabled(true);
    auto* animation = new QPropertyAnimation(windowEffect, "opacity", this);
    animation->setDuration(kFadeMs);
    // Starting from the current value avoids a jump: closing at 0.4 runs from 0.4 to 0, still over
    // the full kFadeMs.
    animation->setStartValue(windowEffect->opacity());
    animation->setEndValue(to);
    // The close button follows the page within the same group.
    connect(animation, &QPropertyAnimation::valueChanged, buttonEffect,
            [buttonEffect](const QVariant& value) { buttonEffect->setOpacity(value.toDouble()); });
    connect(animation, &QPropertyAnimation::finished, this,
            [windowEffect, to, done = std::move(done)] {
                // The page paints on its own after the fade: an effect left on would keep
                // showing the snapshot taken before the page's first frame.
                if (to >= 1.0) windowEffect->setEnabled(false);
                if (done) done();
            });
    fade_ = animation;
    // The animation deletes itself once stopped, and fade_, being a QPointer, then turns null.
    // That is why fade_ is tested before use.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void GetHelpViewController::resetWebPage() {
    if (webView_) webView_->loadBlankPage(services_.dark());
    webViewWindow_->hide();
    btnWebViewClose_->hide();
}

// Each time the app shows this page the overlay starts closed. Spontaneous shows come from the
// window system, such as restoring a minimised window, and leave an open page alone.
void GetHelpViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    if (fade_) fade_->stop();
    resetWebPage();
    // A stopped fade leaves its opacity part-way, so both are put back to zero for the next
    // opening.
    opacityOf(webViewWindow_)->setOpacity(0);
    opacityOf(btnWebViewClose_)->setOpacity(0);
}

void GetHelpViewController::placeOverlay() {
    const QRect area = overlayHost_->rect();
    webViewWindow_->setGeometry(area);
    btnWebViewClose_->adjustSize();
    // QRect::right() is left + width - 1: with a host 800 wide and a button 90 wide, x is 799 - 90
    // - 12 = 697.
    btnWebViewClose_->move(area.right() - btnWebViewClose_->width() - 12, area.top() + 10);
}

// The base class's result is returned rather than true, so the host still handles its own resize.
bool GetHelpViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == overlayHost_ && event->type() == QEvent::Resize) placeOverlay();
    return QWidget::eventFilter(watched, event);
}

void GetHelpViewController::retranslate() {
    title_->setText(texts_("support.help.title"));
    for (const auto& entry : kEntries) {
        if (auto* button = this->entry(static_cast<int>(entry.entry))) {
            button->setText(texts_(entry.title) + QStringLiteral("\n") + texts_(entry.detail));
        }
    }
    btnWebViewClose_->setText(QStringLiteral("✕ ") + texts_("support.close"));
}

void GetHelpViewController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

}  // namespace qox::support
