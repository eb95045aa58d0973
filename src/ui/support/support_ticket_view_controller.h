#pragma once

#include "ui/support/support_services.h"
#include "ui/support/support_texts.h"
#include "ui/support/ticket_message_form.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qox::kit {
class LimitedTextEdit;
}

namespace qox::support {

// A message to support with its error line, busy state and member-area button: the support
// tab's ticket section and a scene of its own. The text never holds more than the ticket's
// limit, and a failed send keeps it for another try.
class SupportTicketViewController : public QWidget {
  public:
    static constexpr const char* kScene = "SupportTicketViewController";
    static constexpr const char* kStoryboard = "Support1";
    static constexpr const char* kTransformer = "SupportButtonEnableValueTransformer";

    enum class Submit {
        CheckOnPress,    // the button stays usable; a blank message gets the error line
        BoundToMessage,  // the button follows the message through the named transformer
    };

    SupportTicketViewController(SupportServices services, Submit submit, QWidget* parent = nullptr);

    // Sends the message; a blank one only sets the error line.
    void submitTicket();
    void openMemberArea();

    kit::LimitedTextEdit* textViewMessage() const { return form_->message(); }
    QPushButton* submitButton() const { return form_->submitButton(); }
    QPushButton* memberAreaButton() const { return memberArea_; }
    QLabel* errorLabel() const { return form_->errorLabel(); }
    bool submitting() const { return form_->sending(); }
    QString errorMessage() const;
    const SupportTicketModel& model() const { return form_->model(); }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void updateSubmitEnabled();
    void retranslate();

    SupportServices services_;
    SupportTexts texts_;
    Submit submit_;
    TicketMessageForm* form_;
    QLabel* title_;
    QPushButton* memberArea_;
};

}  // namespace qox::support
