#pragma once

#include "platform/log.h"
#include "ui/kit/link_rules.h"

#include <QUrl>
#include <QWebEnginePage>

#include <functional>
#include <string>
#include <utility>

class QWebEngineProfile;

namespace qox::ui::account {

// The page of every web view of the app: each navigation is decided by the app's one set of
// link rules (kit::decideNavigation). A web link that leaves the page goes to `openInBrowser`;
// anything else is refused with a log line, so no other scheme reaches the desktop's opener
// (WebEngine hands a scheme it does not load to it only once the page has accepted it).
class LinkRulesPage : public QWebEnginePage {
  public:
    using Opener = std::function<void(const std::string& url)>;

    // A null profile is the default one.
    LinkRulesPage(kit::WebPageKind kind, Opener openInBrowser, QWebEngineProfile* profile,
                  QObject* parent)
        : QWebEnginePage(profile, parent), kind_(kind), openInBrowser_(std::move(openInBrowser)) {}

    kit::WebPageKind kind() const { return kind_; }

    // The decision for one navigation, acted on: true lets it go on in the view.
    bool decide(const QUrl& url, NavigationType type) {
        const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
        switch (kit::decideNavigation(kind_, address, type == NavigationTypeLinkClicked)) {
            case kit::NavigationDecision::Allow:
                return true;
            case kit::NavigationDecision::OpenInBrowser:
                if (openInBrowser_) openInBrowser_(address);
                return false;
            case kit::NavigationDecision::Refuse:
                platform::Log::line("WebPage", kit::refusedNavigationLine(kind_, address));
                return false;
        }
        return false;
    }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
        return decide(url, type);
    }

  private:
    kit::WebPageKind kind_;
    Opener openInBrowser_;
};

}  // namespace qox::ui::account
