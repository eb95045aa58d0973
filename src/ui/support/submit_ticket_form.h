#pragma once

#include "ui/support/support_services.h"
#include "ui/support/support_texts.h"
#include "ui/support/ticket_message_form.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qox::kit {
class LimitedTextEdit;
}

namespace qox::support {

// The ticket form the support tab shows in place of the help centre: a support ticket or a bug
// report. The message never holds more than the ticket's limit; a failed send keeps it, says
// so, and lets the user press Submit again.
class SubmitTicketNewViewController : public QWidget {
  public:
    static constexpr const char* kScene = "SubmitTicketNewViewController";
    static constexpr double kDisabledAlpha = 0.4;

    enum class Variant { SupportTicket, BugReport };

    // `back` returns the support tab to the help centre.
    SubmitTicketNewViewController(SupportServices services, std::function<void()> back,
                                  QWidget* parent = nullptr);

    // The variant's texts; the message is emptied when the form comes on screen.
    void configure(Variant variant);
    Variant variant() const { return variant_; }
    void submitTicket();

    kit::LimitedTextEdit* textViewMessage() const { return form_->message(); }
    QPushButton* submitButton() const { return form_->submitButton(); }
    QPushButton* backButton() const { return backButton_; }
    QLabel* titleLabel() const { return lblTitle_; }
    QLabel* errorLabel() const { return form_->errorLabel(); }
    QProgressBar* activityIndicator() const { return form_->activityIndicator(); }
    double submitButtonAlpha() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void enableSubmitButton(bool enabled);
    void applyTexts();

    SupportTexts texts_;
    std::function<void()> back_;
    TicketMessageForm* form_;
    Variant variant_ = Variant::SupportTicket;
    QPushButton* backButton_;
    QLabel* lblTitle_;
    QLabel* lblSubtitle1_;
    QLabel* lblSubtitle2_;
    QWidget* submitButtonView_;
};

}  // namespace qox::support
