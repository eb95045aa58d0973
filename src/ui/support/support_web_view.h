#pragma once

#include "ui/account/extra_ca_trust.h"
#include "ui/kit/link_rules.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <string>

class QWidget;

namespace qox::support {

using kit::NavigationDecision;
using kit::WebPageKind;

// A web view of the support screens, behind an interface free of Qt WebEngine: the engine lives
// in the web-view module the app loads at first use.
class SupportWebView {
  public:
    static constexpr int kRequestTimeoutSeconds = 60;
    static constexpr const char* kDarkBlankPage =
        "<html><head><style>body { background-color: rgb(38, 43, 56); }</style></head>"
        "<body></body></html>";
    static constexpr const char* kLightBlankPage =
        "<html><head><style>body { background-color: white; }</style></head><body></body></html>";

    virtual ~SupportWebView() = default;
    // The view itself; its parent owns it.
    virtual QWidget* widget() = 0;
    virtual void load(const QUrl& url) = 0;
    // The appearance's background while a page loads or after one closed.
    virtual void loadBlankPage(bool dark) = 0;
    virtual void reload() = 0;
    // The page's address as it now stands.
    virtual QUrl url() const = 0;
};

struct SupportWebViewSetup {
    WebPageKind kind = WebPageKind::Faq;
    // Where a link the FAQ sends out goes (the desktop's browser).
    std::function<void(const std::string& url)> openInBrowser;
    // The deployment's own authorities, besides the system's.
    ui::account::ExtraCaTrust trust;
};

using SupportWebViewFactory =
    std::function<SupportWebView*(const SupportWebViewSetup& setup, QWidget* parent)>;

// The module's entry: one function making a view.
struct SupportWebViews {
    SupportWebView* (*make)(const SupportWebViewSetup& setup, QWidget* parent);
};

}  // namespace qox::support
