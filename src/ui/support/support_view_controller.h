#pragma once

#include "ui/support/support_services.h"
#include "ui/support/support_texts.h"

#include <QPointer>
#include <QWidget>

#include <array>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace qox::kit {
class SupportButton;
}

namespace qox::support {

class FaqWebView;
class GetHelpViewController;
class SubmitTicketNewViewController;
class SupportTicketViewController;

// The main window's support tab. Left, the help centre and, in its place, the ticket form it
// leads to; right, the FAQ, a ticket to write at once and the live chat, one at a time behind
// three selector buttons.
class SupportViewController1 : public QWidget {
  public:
    static constexpr const char* kScene = "SupportViewController";
    static constexpr const char* kShowFAQ = "ShowFAQ";
    static constexpr int kTransitionMs = 350;

    enum Section { FaqSection = 0, TicketSection = 1, ChatSection = 2 };

    explicit SupportViewController1(SupportServices services, QWidget* parent = nullptr);

    void showGetHelp();
    void showSubmitTicket();
    void showReportBug();
    void showSection(int section);
    void openLiveChat();

    int currentSection() const { return section_; }
    GetHelpViewController* getHelpViewController() const { return getHelp_; }
    // Null until a ticket entry was chosen, and again after the user left the tab.
    SubmitTicketNewViewController* submitTicketNewViewController() const;
    SupportTicketViewController* ticketSection() const { return ticket_; }
    FaqWebView* faqView() const { return faq_; }
    QWidget* currentChild() const;
    kit::SupportButton* selector(int section) const { return selectors_.at(section); }
    QPushButton* liveChatButton() const { return chatNow_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void presentTicketForm(int variant);
    void showChild(QWidget* child);
    void updateTabButtons(int section);
    void retranslate();

    SupportServices services_;
    SupportTexts texts_;
    QLabel* title_;
    QStackedWidget* containerView_;
    GetHelpViewController* getHelp_ = nullptr;
    QPointer<SubmitTicketNewViewController> form_;
    std::array<kit::SupportButton*, 3> selectors_{};
    std::array<QWidget*, 3> sections_{};
    FaqWebView* faq_;
    SupportTicketViewController* ticket_;
    QLabel* chatTitle_;
    QLabel* chatMessage_;
    QPushButton* chatNow_;
    int section_ = FaqSection;
    bool switching_ = false;
};

}  // namespace qox::support
