/*
 * Builds the support tab and switches its two halves independently of each other. The left half is
 * a stack: the help screen is created once and kept, while the ticket form is created on demand,
 * reused for both variants and dropped when another tab opens; showChild() swaps them and fades
 * the new one in. The right half keeps all three sections alive and toggles their visibility in
 * showSection(), which the selector buttons and the FAQ notification both call.
 */
#include "ui/support/support_view_controller.h"

#include "ui/kit/app_main_tab.h"
#include "ui/kit/custom_buttons.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/nested_effects.h"
#include "ui/kit/theme.h"
#include "ui/support/faq_web_view.h"
#include "ui/support/get_help_view_controller.h"
#include "ui/support/submit_ticket_form.h"
#include "ui/support/support_ticket_view_controller.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qox::support {

namespace {

constexpr const char* kOpenViewController = "OpenViewController";
// Indexed by Section, so the order has to stay FAQ 0, ticket 1, chat 2, as in selectors_ and
// sections_.
constexpr std::array<const char*, 3> kSectionTitles = {
    "support.section.faq", "support.section.ticket", "support.section.chat"};

}  // namespace

SupportViewController1::SupportViewController1(SupportServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), texts_(services_.localizer) {
    setObjectName(kScene);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 12, 16, 8);
    title_ = new QLabel(this);
    title_->setObjectName("supportTitle");
    QFont font = title_->font();
    font.setPixelSize(20);
    font.setBold(true);
    title_->setFont(font);
    header->addWidget(title_);
    header->addStretch();
    for (int section = 0; section < 3; ++section) {
        auto* button = new kit::SupportButton(this);
        button->setObjectName(QStringLiteral("selector%1").arg(section));
        button->setSelectedColor(kit::Theme::named("ThemeColor"));
        // No colour of its own when deselected: updateTabButtons() then falls back to transparent.
        button->setDeselectedColor(std::nullopt);
        button->setRoundCorners(true);
        button->setMinimumWidth(86);
        button->setMinimumHeight(28);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, section] { showSection(section); });
        header->addWidget(button);
        selectors_[section] = button;
    }
    layout->addLayout(header);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    containerView_ = new QStackedWidget(this);
    containerView_->setObjectName("containerView");
    body->addWidget(containerView_, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setObjectName("supportDivider");
    body->addWidget(line);

    auto* sectionsArea = new QWidget(this);
    sectionsArea->setObjectName("sectionsArea");
    auto* sectionsLayout = new QVBoxLayout(sectionsArea);
    sectionsLayout->setContentsMargins(12, 12, 16, 12);
    faq_ = new FaqWebView(services_, sectionsArea);
    sections_[FaqSection] = faq_;
    ticket_ = new SupportTicketViewController(
        services_, SupportTicketViewController::Submit::CheckOnPress, sectionsArea);
    sections_[TicketSection] = ticket_;
    // A page is no dialog: Return acts on the focused control, and a default button's look
    // would read as a second focus beside the segment's.
    if (auto* submit = ticket_->findChild<QPushButton*>(QStringLiteral("submitButton")))
        submit->setDefault(false);
    auto* chat = new QWidget(sectionsArea);
    chat->setObjectName("liveChatView");
    auto* chatLayout = new QVBoxLayout(chat);
    chatLayout->setContentsMargins(0, 0, 0, 0);
    chatTitle_ = new QLabel(chat);
    QFont chatFont = chatTitle_->font();
    chatFont.setPixelSize(15);
    chatFont.setBold(true);
    chatTitle_->setFont(chatFont);
    chatLayout->addWidget(chatTitle_);
    chatMessage_ = new QLabel(chat);
    chatMessage_->setWordWrap(true);
    chatLayout->addWidget(chatMessage_);
    chatNow_ = new QPushButton(chat);
    chatNow_->setObjectName("chatNowButton");
    chatNow_->setCursor(Qt::PointingHandCursor);
    chatNow_->setMinimumSize(140, 32);
    connect(chatNow_, &QPushButton::clicked, this, [this] { openLiveChat(); });
    chatLayout->addWidget(chatNow_, 0, Qt::AlignLeft);
    chatLayout->addStretch();
    sections_[ChatSection] = chat;
    // All three share the layout with equal stretch; hidden widgets take no room, so the visible
    // one fills the area. showSection() dereferences each entry, so the array must be full before
    // it first runs.
    for (auto* section : sections_) sectionsLayout->addWidget(section, 1);
    body->addWidget(sectionsArea, 1);
    layout->addLayout(body, 1);

    auto& center = services_.notificationCenter();
    kit::GuiHop::observe(this, center, kShowFAQ, [this](const platform::Notification& note) {
        // The pointer form of any_cast gives null for another payload type, so such a note is
        // ignored; true opens the FAQ, false the ticket section.
        if (const auto* faq = std::any_cast<bool>(&note.object))
            showSection(*faq ? FaqSection : TicketSection);
    });
    // Leaving the tab drops the form: the next visit builds a fresh one.
    kit::GuiHop::observe(this, center, kOpenViewController,
                         [this](const platform::Notification& note) {
                             using Tab = kit::AppMainViewController::Tab;
                             const auto* tab = std::any_cast<Tab>(&note.object);
                             // A note without a tab, a note for this tab or a missing form leaves
                             // everything as it is.
                             if (!tab || *tab == Tab::Support1 || !form_) return;
                             SubmitTicketNewViewController* form = form_;
                             // Cleared first, so that the form already counts as gone while the
                             // stack switches, and the next ticket entry builds a new one.
                             form_ = nullptr;
                             showGetHelp();
                             // This only takes the form out of the stack and leaves it a child of
                             // containerView_; deleteLater() then frees it once control is back in
                             // the event loop, not in the middle of this handler.
                             containerView_->removeWidget(form);
                             form->deleteLater();
                         });
    retranslate();
    // Replaces the initial FaqSection in section_: the tab opens on the ticket.
    showSection(TicketSection);
    showGetHelp();
}

SubmitTicketNewViewController* SupportViewController1::submitTicketNewViewController() const {
    return form_;
}

QWidget* SupportViewController1::currentChild() const {
    return containerView_->currentWidget();
}

void SupportViewController1::showGetHelp() {
    if (switching_) return;  // a form going off screen while another child comes in
    if (!getHelp_) {
        GetHelpViewController::Actions actions;
        actions.showSubmitTicket = [this] { showSubmitTicket(); };
        actions.showReportBug = [this] { showReportBug(); };
        getHelp_ = new GetHelpViewController(services_, std::move(actions), this, containerView_);
        // The first widget added to an empty stack becomes current by itself, so on the
        // constructor's call showChild() returns early and the help screen appears without a fade.
        containerView_->addWidget(getHelp_);
    }
    showChild(getHelp_);
}

void SupportViewController1::showSubmitTicket() {
    presentTicketForm(static_cast<int>(SubmitTicketNewViewController::Variant::SupportTicket));
}

void SupportViewController1::showReportBug() {
    presentTicketForm(static_cast<int>(SubmitTicketNewViewController::Variant::BugReport));
}

// The variant travels as an int because the header only forward-declares the form's class and so
// cannot name its nested enum.
void SupportViewController1::presentTicketForm(int variant) {
    if (!form_) {
        form_ = new SubmitTicketNewViewController(
            services_, [this] { showGetHelp(); }, containerView_);
        containerView_->addWidget(form_);
    }
    // Configuring and showing wait for a later turn of the event loop. If the form is deleted in
    // between, the QPointer turns null and the request is dropped.
    QPointer<SubmitTicketNewViewController> form = form_;
    QTimer::singleShot(0, this, [this, form, variant] {
        if (!form) return;
        form->configure(static_cast<SubmitTicketNewViewController::Variant>(variant));
        showChild(form);
    });
}

void SupportViewController1::showChild(QWidget* child) {
    if (!child || containerView_->currentWidget() == child) return;
    // Hide and show events run inside setCurrentWidget(), so the flag covers just that call; a
    // showGetHelp() set off by the outgoing form is ignored instead of undoing the switch.
    switching_ = true;
    containerView_->setCurrentWidget(child);
    switching_ = false;
    // The page fading as a whole (the dashboard's tab change) already fades the child in.
    if (kit::insideEffect(child)) return;
    auto* effect = new QGraphicsOpacityEffect(child);
    // The child owns the effect and deletes any earlier one, so a switch back in mid-fade starts
    // again from 0.
    child->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", child);
    // With the default linear curve the child is half opaque after 175 of the 350 ms.
    fade->setDuration(kTransitionMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Text fields under an effect render off screen: the effect goes once the fade is done.
    connect(fade, &QPropertyAnimation::finished, child,
            [child] { child->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void SupportViewController1::showSection(int section) {
    // Values other than 0 and 1 all mean chat: 2, 7 and -1 each give 2, so section_ stays a valid
    // index into the three-entry arrays.
    section_ = section == FaqSection || section == TicketSection ? section : ChatSection;
    for (int index = 0; index < 3; ++index) sections_[index]->setVisible(index == section_);
    updateTabButtons(section_);
}

void SupportViewController1::updateTabButtons(int section) {
    for (int index = 0; index < 3; ++index) {
        auto* button = selectors_[index];
        const bool selected = index == section;
        button->setCurrentColor(selected ? button->selectedColor().value_or(Qt::transparent)
                                         : button->deselectedColor().value_or(Qt::transparent));
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText,
                         selected ? QColor(Qt::white) : kit::Theme::named("TabText"));
        button->setPalette(palette);
    }
}

void SupportViewController1::openLiveChat() {
    services_.openInBrowser(services_.supportAnswersAddress());
}

// These labels get their text only here; the constructor calls this once and changeEvent() again
// when the language changes, so a new label needs its line here too.
void SupportViewController1::retranslate() {
    title_->setText(texts_("support.title"));
    for (int index = 0; index < 3; ++index)
        selectors_[index]->setText(texts_(kSectionTitles[index]));
    chatTitle_->setText(texts_("support.chat.title"));
    chatMessage_->setText(texts_("support.chat.message"));
    chatNow_->setText(texts_("support.chat.now"));
}

void SupportViewController1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

}  // namespace qox::support
