#pragma once

#include "ui/support/support_services.h"
#include "ui/support/support_texts.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QPropertyAnimation;
class QLabel;
class QPushButton;

namespace qox::support {

// The help centre: a support ticket, a bug report, the FAQ over the screen, the support centre
// and the live chat in the browser. The FAQ's window lies over `overlayHost` (the support tab)
// and fades in with a close button; pages the user follows in it stay in it.
class GetHelpViewController : public QWidget {
  public:
    static constexpr const char* kScene = "GetHelpViewController";
    static constexpr int kFadeMs = 300;

    struct Actions {
        std::function<void()> showSubmitTicket;
        std::function<void()> showReportBug;
    };

    GetHelpViewController(SupportServices services, Actions actions, QWidget* overlayHost,
                          QWidget* parent = nullptr);

    // Opens the entry of `tag` (0 to 4); any other tag does nothing.
    void buttonClicked(int tag);
    void showWebPage(const std::string& url);
    void closeWebPage();

    QPushButton* entry(int tag) const;
    QWidget* webViewWindow() const { return webViewWindow_; }
    QPushButton* closeButton() const { return btnWebViewClose_; }
    // Null until the FAQ opened once, and when this run has no web views.
    SupportWebView* webView() const { return webView_; }
    bool webPageOpen() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void resetWebPage();
    void fadeWebPage(double to, std::function<void()> done);
    void placeOverlay();
    void retranslate();

    SupportServices services_;
    SupportTexts texts_;
    Actions actions_;
    QPointer<QWidget> overlayHost_;
    QWidget* webViewWindow_;
    QPushButton* btnWebViewClose_;
    SupportWebView* webView_ = nullptr;
    QWidget* unavailable_ = nullptr;
    QPointer<QPropertyAnimation> fade_;
    QLabel* title_ = nullptr;
};

}  // namespace qox::support
