#pragma once

#include "ui/support/support_services.h"
#include "ui/support/support_texts.h"
#include "ui/support/support_ticket_model.h"

#include <QObject>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace qox::kit {
class LimitedTextEdit;
}

namespace qox::support {

// The message block every ticket form shares: the message field held to the ticket's limit (the
// limit alert when a typed or pasted text was cut), its error line, the busy bar and Submit, and
// the send. A failed send keeps the words and says so on the error line; an accepted one empties
// the field and shows the ticket's number. The widgets belong to `owner`, which lays them out.
class TicketMessageForm : public QObject {
  public:
    TicketMessageForm(SupportServices services, QWidget* owner);

    kit::LimitedTextEdit* message() const { return message_; }
    QLabel* errorLabel() const { return error_; }
    QProgressBar* activityIndicator() const { return activityIndicator_; }
    QPushButton* submitButton() const { return submitButton_; }
    const SupportTicketModel& model() const { return model_; }
    bool sending() const { return sending_; }

    void setErrorMessage(const QString& text);
    // Sends the field's text; `answered` runs with the outcome before an accepted ticket's alert.
    // Nothing is sent while a send runs or when the text is blank (false).
    bool send(std::function<void(bool accepted)> answered);

  private:
    SupportServices services_;
    SupportTexts texts_;
    SupportTicketModel model_;
    bool sending_ = false;
    kit::LimitedTextEdit* message_;
    QLabel* error_;
    QProgressBar* activityIndicator_;
    QPushButton* submitButton_;
};

}  // namespace qox::support
