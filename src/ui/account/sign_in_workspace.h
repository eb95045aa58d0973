#pragma once

#include "platform/workspace.h"

#include <functional>
#include <memory>
#include <optional>

namespace qox::ui::account {

// The workspace the sign-in grant opens its page with: the user's browser when there is a
// default one, the desktop hands our "b2bqoxvpn:" links back to us and the browser opens the
// page; else the embedded sign-in view; else, with no embedded view, the browser anyway. False
// when nothing showed the page. Everything else goes to the desktop's workspace unchanged.
class SignInWorkspace : public platform::Workspace {
  public:
    struct Dependencies {
        std::shared_ptr<platform::Workspace> desktop;
        // Asks whether the desktop names a default web browser; the answer comes to the
        // function it is given, at once or later. None: there is one.
        std::function<void(std::function<void(bool named)>)> hasDefaultBrowser;
        // Whether the desktop gives our sign-in links to this application.
        std::function<bool()> handlesSignInLinks;
        // Shows the page in the embedded view: false when it cannot (no web-view module).
        std::function<bool(const std::string& url)> openEmbedded;
        // Closes every embedded view openEmbedded showed.
        std::function<void()> closeEmbedded;
    };

    explicit SignInWorkspace(Dependencies dependencies);

    // Asks the desktop for its browser before a page opens; `answered` runs once it has (at
    // once or later, never for a question a newer one replaced). The pages opened afterwards
    // go by that answer; until one came, there is no browser.
    void askForBrowser(std::function<void()> answered);
    bool openUrl(const std::string& url) override;
    // The sign-in's pages go: the embedded views close, and a browser of an earlier page that
    // fails later no longer brings that page up in the embedded view.
    void closePages();
    Status launchApplication(const std::string& path,
                             const std::vector<std::string>& arguments) override;
    bool isApplicationRunning(const std::string& busName) override;
    Status registerRunningInstance(const std::string& busName) override;

  private:
    struct BrowserAnswer {
        int asked = 0;
        std::optional<bool> named;
    };

    Dependencies deps_;
    std::shared_ptr<BrowserAnswer> browser_ = std::make_shared<BrowserAnswer>();
    // Counts the pages closed; a late fallback of an earlier page sees it changed.
    std::shared_ptr<int> closings_ = std::make_shared<int>(0);
};

}  // namespace qox::ui::account
