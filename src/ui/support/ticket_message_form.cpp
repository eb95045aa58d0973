/*
 * Builds the widgets of a ticket form's message block and runs one send at a time. send() passes
 * the field's text to the ticket model and holds the form in its busy state until the model
 * answers. That answer ends the busy state first and then takes either the refused or the accepted
 * path. The sending_ flag is what turns a second send away in between.
 */
#include "ui/support/ticket_message_form.h"

#include "ui/kit/alert.h"
#include "ui/kit/limited_text_edit.h"
#include "ui/kit/theme.h"
#include "ui/support/support_rules.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace qox::support {

// Members initialise in declaration order, so services_ has to stay declared ahead of texts_ and
// model_, which read from it.
TicketMessageForm::TicketMessageForm(SupportServices services, QWidget* owner)
    : QObject(owner),
      services_(std::move(services)),
      texts_(services_.localizer),
      model_(services_.tickets) {
    message_ = new kit::LimitedTextEdit(static_cast<int>(model_.limit), owner);
    message_->setObjectName("textViewMessage");
    connect(message_, &kit::LimitedTextEdit::limitExceeded, this,
            [this] { kit::Alert::make(services_.alerts)->showCharacterLimitExceeded(); });

    error_ = new QLabel(owner);
    error_->setObjectName("errorMessage");
    error_->setWordWrap(true);
    QPalette palette = error_->palette();
    palette.setColor(QPalette::WindowText, kit::Theme::named("Error"));
    error_->setPalette(palette);
    error_->hide();

    activityIndicator_ = new QProgressBar(owner);
    activityIndicator_->setObjectName("activityIndicator");
    // An equal minimum and maximum of 0 makes QProgressBar show a running bar with no percentage.
    activityIndicator_->setRange(0, 0);
    activityIndicator_->setTextVisible(false);
    activityIndicator_->setFixedSize(48, 4);
    activityIndicator_->hide();

    submitButton_ = new QPushButton(owner);
    submitButton_->setObjectName("submitButton");
    submitButton_->setDefault(true);
}

void TicketMessageForm::setErrorMessage(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
}

bool TicketMessageForm::send(std::function<void(bool accepted)> answered) {
    const std::string text = message_->toPlainText().toStdString();
    // Tested before anything changes, so a refused call leaves the error line as it was and never
    // runs `answered`.
    if (sending_ || isBlankMessage(text)) return false;
    // Set ahead of submitTicket, so that the answer is what resets it even if it comes before that
    // call returns.
    sending_ = true;
    setErrorMessage({});
    activityIndicator_->show();
    model_.message = text;
    // The pointer turns null when the form is destroyed; a late answer then does nothing, and
    // `answered` is not run either.
    QPointer<TicketMessageForm> self(this);
    model_.submitTicket([self, answered = std::move(answered)](bool accepted) {
        if (!self) return;
        self->sending_ = false;
        self->activityIndicator_->hide();
        if (!accepted) {
            // The words stay, and so does the way to send them again.
            self->setErrorMessage(self->texts_("api.unknown.error.message"));
            if (answered) answered(false);
            return;
        }
        self->message_->clear();
        if (answered) answered(true);
        kit::Alert::make(self->services_.alerts)->showTicketSubmitted(self->model_.ticketNumber());
    });
    return true;
}

}  // namespace qox::support
