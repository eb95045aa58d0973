#pragma once

#include "ui/support/connection_rating_form.h"
#include "ui/support/support_texts.h"

#include <QButtonGroup>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>
#include <vector>

namespace qox::support {

// The sheet a thumbs-down opens: the dislike reasons as radio buttons over a comment box;
// Submit sends a rating ticket, Cancel records the unsent rating. It ends with 1 after an
// answered ticket and 0 on Cancel.
class ConnectionRating : public QDialog {
  public:
    // `services.close` and `services.showSwitchServer` are the sheet's own when left empty.
    ConnectionRating(ConnectionRatingForm::Services services,
                     std::optional<std::vector<DislikeReasoner::Reason>> reasons,
                     SupportTexts texts, QWidget* parent = nullptr);

    ConnectionRatingForm& form() { return *form_; }
    QPlainTextEdit* messageBox() const { return messageBox_; }

    void reject() override;

  private:
    void refresh();
    // The reason's "title" or "placeholder" as the interface shows it.
    QString reasonText(const DislikeReasoner::Reason& reason, const char* field) const;

    SupportTexts texts_;
    std::unique_ptr<ConnectionRatingForm> form_;
    QButtonGroup* options_ = nullptr;
    QPlainTextEdit* messageBox_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* submit_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::vector<platform::Observable<std::string>::Subscription> textSubscriptions_;
    platform::Observable<bool>::Subscription sending_;
};

}  // namespace qox::support
