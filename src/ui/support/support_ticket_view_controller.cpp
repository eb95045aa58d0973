/*
 * Lays out the form's widgets around a title and a member-area button, and decides when the submit
 * button is usable. Typing clears the error line and re-evaluates the button; a press checks for a
 * blank message and then hands over to the form, which does the sending and reports back. The
 * sending state lives in the form, so updateSubmitEnabled() has to run after that state changes.
 */
#include "ui/support/support_ticket_view_controller.h"

#include "account/user_authentication.h"
#include "core/user.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/limited_text_edit.h"
#include "ui/kit/value_transformer_registry.h"
#include "ui/support/support_rules.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::support {

// The parameter is moved from at once, so texts_ and form_ are built from services_, which must
// stay declared before them.
SupportTicketViewController::SupportTicketViewController(SupportServices services, Submit submit,
                                                         QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      texts_(services_.localizer),
      submit_(submit),
      form_(new TicketMessageForm(services_, this)) {
    setObjectName(kScene);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    title_ = new QLabel(this);
    title_->setObjectName("ticketTitle");
    QFont font = title_->font();
    font.setPixelSize(15);
    font.setBold(true);
    title_->setFont(font);
    layout->addWidget(title_);

    form_->message()->setMinimumHeight(120);
    layout->addWidget(form_->message(), 1);
    layout->addWidget(form_->errorLabel());

    auto* buttons = new QHBoxLayout();
    memberArea_ = new QPushButton(this);
    memberArea_->setObjectName("memberAreaButton");
    memberArea_->setMinimumSize(110, 30);
    connect(memberArea_, &QPushButton::clicked, this, [this] { openMemberArea(); });
    buttons->addWidget(memberArea_);
    buttons->addStretch();
    buttons->addWidget(form_->activityIndicator());
    form_->submitButton()->setMinimumSize(96, 30);
    connect(form_->submitButton(), &QPushButton::clicked, this, [this] { submitTicket(); });
    buttons->addWidget(form_->submitButton());
    layout->addLayout(buttons);

    connect(form_->message(), &QPlainTextEdit::textChanged, this, [this] {
        form_->setErrorMessage({});
        updateSubmitEnabled();
    });
    // A new sign-in or another VPN account starts from an empty message.
    for (const char* name :
         {core::User::kLoggedInChanged, account::UserAuthentication::kVPNAccountDidChange}) {
        kit::GuiHop::observe(this, services_.notificationCenter(), name,
                             [this](const platform::Notification&) {
                                 form_->message()->clear();
                                 form_->setErrorMessage({});
                             });
    }
    retranslate();
    updateSubmitEnabled();
}

QString SupportTicketViewController::errorMessage() const {
    return form_->errorLabel()->text();
}

void SupportTicketViewController::updateSubmitEnabled() {
    bool enabled = !form_->sending();
    // A running send disables the button in both modes; the message counts only in BoundToMessage.
    if (enabled && submit_ == Submit::BoundToMessage) {
        // The transformer receives a std::any holding a std::string, not a QString, so a
        // registered one has to unpack that type. Without a registration supportButtonEnabled()
        // decides.
        const std::any text = form_->message()->toPlainText().toStdString();
        auto& registry = kit::ValueTransformerRegistry::shared();
        enabled = registry.contains(kTransformer) ? registry.transform(kTransformer, text).toBool()
                                                  : supportButtonEnabled(text);
    }
    form_->submitButton()->setEnabled(enabled);
}

void SupportTicketViewController::submitTicket() {
    // The button is disabled while sending, but this method is public and can also be called
    // directly.
    if (form_->sending()) return;
    if (isBlankMessage(form_->message()->toPlainText().toStdString())) {
        form_->setErrorMessage(texts_("support.message.empty"));
        return;
    }
    // The callback refreshes the button when the send ends, whatever the result; the call below it
    // disables the button while the send is still running.
    form_->send([this](bool) { updateSubmitEnabled(); });
    updateSubmitEnabled();
}

void SupportTicketViewController::openMemberArea() {
    // The link is built anew on each press, from the user as it is then.
    services_.openInBrowser(form_->model().memberAreaURL());
}

void SupportTicketViewController::retranslate() {
    title_->setText(texts_("support.ticket.section.title"));
    form_->message()->setPlaceholderText(texts_("support.ticket.palceholder"));
    memberArea_->setText(texts_("support.member.area"));
    form_->submitButton()->setText(texts_("submit.ticket.button.title"));
}

void SupportTicketViewController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

}  // namespace qox::support
