#pragma once

#include "ui/support/support_services.h"
#include "ui/support/support_texts.h"
#include "ui/support/support_ticket_model.h"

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

    kit::LimitedTextEdit* textViewMessage() const { return textViewMessage_; }
    QPushButton* submitButton() const { return submitButton_; }
    QPushButton* backButton() const { return backButton_; }
    QLabel* titleLabel() const { return lblTitle_; }
    QLabel* errorLabel() const { return error_; }
    QProgressBar* activityIndicator() const { return activityIndicator_; }
    double submitButtonAlpha() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void enableSubmitButton(bool enabled);
    void setErrorMessage(const QString& text);
    void applyTexts();

    SupportServices services_;
    SupportTexts texts_;
    std::function<void()> back_;
    SupportTicketModel model_;
    Variant variant_ = Variant::SupportTicket;
    bool sending_ = false;
    QPushButton* backButton_;
    QLabel* lblTitle_;
    QLabel* lblSubtitle1_;
    QLabel* lblSubtitle2_;
    kit::LimitedTextEdit* textViewMessage_;
    QLabel* error_;
    QWidget* submitButtonView_;
    QPushButton* submitButton_;
    QProgressBar* activityIndicator_;
};

}  // namespace qox::support
