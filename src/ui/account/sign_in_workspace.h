#pragma once

#include "platform/workspace.h"

#include <functional>
#include <memory>

namespace qox::ui::account {

// The workspace the sign-in grant opens its page with: the user's browser when there is a
// default one and it opens the page, else the embedded sign-in view. Everything else goes to
// the desktop's workspace unchanged.
class SignInWorkspace : public platform::Workspace {
  public:
    struct Dependencies {
        std::shared_ptr<platform::Workspace> desktop;
        // Whether the desktop names a default web browser.
        std::function<bool()> hasDefaultBrowser;
        // Shows the page in the embedded view; none: the page cannot be shown then.
        std::function<void(const std::string& url)> openEmbedded;
    };

    explicit SignInWorkspace(Dependencies dependencies);

    bool openUrl(const std::string& url) override;
    Status launchApplication(const std::string& path,
                             const std::vector<std::string>& arguments) override;
    bool isApplicationRunning(const std::string& busName) override;
    Status registerRunningInstance(const std::string& busName) override;

  private:
    Dependencies deps_;
};

}  // namespace qox::ui::account
