#pragma once

#include "ui/support/support_services.h"
#include "ui/support/support_texts.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace qox::support {

// The live-chat scene: one button that opens the support answers, with the app's items, in
// the browser.
class LiveChatViewController : public QWidget {
  public:
    static constexpr const char* kStoryboard = "Support1";
    static constexpr const char* kScene = "LiveChatViewController";

    explicit LiveChatViewController(SupportServices services, QWidget* parent = nullptr);

    void liveChatClicked();
    QPushButton* liveChatButton() const { return button_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void retranslate();

    SupportServices services_;
    SupportTexts texts_;
    QLabel* title_;
    QLabel* message_;
    QPushButton* button_;
};

}  // namespace qox::support
