#include "ui/account/sign_in_workspace.h"

#include "platform/log.h"

namespace qox::ui::account {

SignInWorkspace::SignInWorkspace(Dependencies dependencies) : deps_(std::move(dependencies)) {}

bool SignInWorkspace::openUrl(const std::string& url) {
    const bool browser = !deps_.hasDefaultBrowser || deps_.hasDefaultBrowser();
    if (browser && deps_.desktop && deps_.desktop->openUrl(url)) return true;
    if (!deps_.openEmbedded) return false;
    platform::Log::line("SignIn", browser ? "The browser did not open the page: signing in here"
                                          : "No default browser: signing in here");
    deps_.openEmbedded(url);
    return true;
}

Status SignInWorkspace::launchApplication(const std::string& path,
                                          const std::vector<std::string>& arguments) {
    if (!deps_.desktop) return Error{"Workspace", 1, "No desktop"};
    return deps_.desktop->launchApplication(path, arguments);
}

bool SignInWorkspace::isApplicationRunning(const std::string& busName) {
    return deps_.desktop && deps_.desktop->isApplicationRunning(busName);
}

Status SignInWorkspace::registerRunningInstance(const std::string& busName) {
    if (!deps_.desktop) return Error{"Workspace", 1, "No desktop"};
    return deps_.desktop->registerRunningInstance(busName);
}

}  // namespace qox::ui::account
