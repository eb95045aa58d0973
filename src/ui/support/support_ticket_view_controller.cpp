#include "ui/support/support_ticket_view_controller.h"

#include "account/user_authentication.h"
#include "core/user.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/limited_text_edit.h"
#include "ui/kit/theme.h"
#include "ui/kit/value_transformer_registry.h"
#include "ui/support/support_rules.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::support {

SupportTicketViewController::SupportTicketViewController(SupportServices services, Submit submit,
                                                         QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      texts_(services_.localizer),
      submit_(submit),
      model_(services_.tickets) {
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

    textViewMessage_ = new kit::LimitedTextEdit(static_cast<int>(model_.limit), this);
    textViewMessage_->setObjectName("textViewMessage");
    textViewMessage_->setMinimumHeight(120);
    layout->addWidget(textViewMessage_, 1);

    error_ = new QLabel(this);
    error_->setObjectName("errorMessage");
    error_->setWordWrap(true);
    QPalette palette = error_->palette();
    palette.setColor(QPalette::WindowText, kit::Theme::named("Error"));
    error_->setPalette(palette);
    error_->hide();
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout();
    memberArea_ = new QPushButton(this);
    memberArea_->setObjectName("memberAreaButton");
    memberArea_->setMinimumSize(110, 30);
    connect(memberArea_, &QPushButton::clicked, this, [this] { openMemberArea(); });
    buttons->addWidget(memberArea_);
    buttons->addStretch();
    activityIndicator_ = new QProgressBar(this);
    activityIndicator_->setObjectName("activityIndicator");
    activityIndicator_->setRange(0, 0);
    activityIndicator_->setTextVisible(false);
    activityIndicator_->setFixedSize(48, 4);
    activityIndicator_->hide();
    buttons->addWidget(activityIndicator_);
    submitButton_ = new QPushButton(this);
    submitButton_->setObjectName("submitButton");
    submitButton_->setDefault(true);
    submitButton_->setMinimumSize(96, 30);
    connect(submitButton_, &QPushButton::clicked, this, [this] { submitTicket(); });
    buttons->addWidget(submitButton_);
    layout->addLayout(buttons);

    connect(textViewMessage_, &QPlainTextEdit::textChanged, this, [this] {
        setErrorMessage({});
        updateSubmitEnabled();
    });
    connect(textViewMessage_, &kit::LimitedTextEdit::limitExceeded, this,
            [this] { kit::Alert::make(services_.alerts)->showCharacterLimitExceeded(); });
    // A new sign-in or another VPN account starts from an empty message.
    for (const char* name :
         {core::User::kLoggedInChanged, account::UserAuthentication::kVPNAccountDidChange}) {
        kit::GuiHop::observe(this, services_.notificationCenter(), name,
                             [this](const platform::Notification&) {
                                 clearMessage();
                                 setErrorMessage({});
                             });
    }
    retranslate();
    updateSubmitEnabled();
}

QString SupportTicketViewController::errorMessage() const {
    return error_->text();
}

void SupportTicketViewController::setErrorMessage(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
}

void SupportTicketViewController::setSubmitting(bool submitting) {
    submitting_ = submitting;
    activityIndicator_->setVisible(submitting);
    updateSubmitEnabled();
}

void SupportTicketViewController::updateSubmitEnabled() {
    bool enabled = !submitting_;
    if (enabled && submit_ == Submit::BoundToMessage) {
        const std::any text = textViewMessage_->toPlainText().toStdString();
        auto& registry = kit::ValueTransformerRegistry::shared();
        enabled = registry.contains(kTransformer) ? registry.transform(kTransformer, text).toBool()
                                                  : supportButtonEnabled(text);
    }
    submitButton_->setEnabled(enabled);
}

void SupportTicketViewController::clearMessage() {
    textViewMessage_->clear();
}

void SupportTicketViewController::submitTicket() {
    if (submitting_) return;
    const std::string text = textViewMessage_->toPlainText().toStdString();
    if (isBlankMessage(text)) {
        setErrorMessage(texts_("support.message.empty"));
        return;
    }
    setErrorMessage({});
    setSubmitting(true);
    model_.message = text;
    QPointer<SupportTicketViewController> self(this);
    model_.submitTicket([self](bool accepted) {
        if (!self) return;
        self->setSubmitting(false);
        if (!accepted) {
            // The words stay for another try.
            self->setErrorMessage(self->texts_("api.unknown.error.message"));
            return;
        }
        self->clearMessage();
        kit::Alert::make(self->services_.alerts)->showTicketSubmitted(self->model_.ticketNumber());
    });
}

void SupportTicketViewController::openMemberArea() {
    services_.openInBrowser(model_.memberAreaURL());
}

void SupportTicketViewController::retranslate() {
    title_->setText(texts_("support.ticket.section.title"));
    textViewMessage_->setPlaceholderText(texts_("support.ticket.palceholder"));
    memberArea_->setText(texts_("support.member.area"));
    submitButton_->setText(texts_("submit.ticket.button.title"));
}

void SupportTicketViewController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

}  // namespace qox::support
