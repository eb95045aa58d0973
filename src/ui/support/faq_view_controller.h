#pragma once

#include "ui/support/support_services.h"

#include <QWidget>

namespace qox::support {

class FaqWebView;

// The FAQ page scene: the page fills it and loads as the scene is made; each time the scene
// comes on screen the visit is counted ("app_view_faqs"). The support tab's own FAQ section
// counts none.
class FAQViewController : public QWidget {
  public:
    static constexpr const char* kStoryboard = "Support1";
    static constexpr const char* kScene = "FAQViewController";

    explicit FAQViewController(SupportServices services, QWidget* parent = nullptr);

    FaqWebView* webView() const { return webView_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    SupportServices services_;
    FaqWebView* webView_;
};

}  // namespace qox::support
