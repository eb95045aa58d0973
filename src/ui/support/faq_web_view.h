#pragma once

#include "platform/timer_scheduler.h"
#include "ui/support/support_services.h"
#include "ui/support/support_texts.h"

#include <QWidget>

#include <chrono>

namespace qox::support {

// The FAQ page in a web view of its own: loaded when it first comes on screen (so the web
// engine starts only when someone looks), reloaded every hour while the view lives and again
// when the appearance changes. Links the user follows open in the browser; the page stays.
class FaqWebView : public QWidget {
  public:
    static constexpr std::chrono::seconds kReloadInterval{3600};

    explicit FaqWebView(SupportServices services, QWidget* parent = nullptr);

    void loadFAQPage();
    // The page's address: the FAQ base with the app's items.
    std::string faqAddress() const;
    // Null before the first load and when this run has no web views.
    SupportWebView* webView() const { return webView_; }
    int reloads() const { return reloads_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    bool ensureView();

    SupportServices services_;
    SupportTexts texts_;
    SupportWebView* webView_ = nullptr;
    bool tried_ = false;
    int reloads_ = 0;
    platform::TimerHandle reload_;
};

}  // namespace qox::support
