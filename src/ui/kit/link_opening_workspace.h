#pragma once

#include "platform/workspace.h"
#include "ui/kit/alert_spec.h"

#include <functional>
#include <memory>
#include <string>

namespace qox::kit {

// The desktop as the screens use it: a web page or an e-mail address that nothing can open (no
// browser, no mail program) shows an alert with the address, selectable and with a button that
// copies it, instead of failing without a word. Everything else goes to the desktop as it is.
class LinkOpeningWorkspace : public platform::Workspace {
  public:
    static constexpr const char* kTitleKey = "link.open.failed.title";
    static constexpr const char* kMessageKey = "link.open.failed.message";
    static constexpr const char* kCopyKey = "link.open.failed.copy";
    static constexpr const char* kAddressName = "linkAddress";

    // Whether the desktop names a program for a scheme ("https", "mailto").
    using HandlerCheck = std::function<bool(const std::string& scheme)>;

    LinkOpeningWorkspace(std::shared_ptr<platform::Workspace> desktop,
                         std::shared_ptr<AlertPresenter> presenter, HandlerCheck hasHandler);

    bool openUrl(const std::string& url) override;
    // The same checks; the desktop tells `failedToOpen` of a handler that gives up at once.
    bool openUrlWatched(const std::string& url, std::function<void()> failedToOpen) override;
    Status launchApplication(const std::string& path,
                             const std::vector<std::string>& arguments) override;
    bool isApplicationRunning(const std::string& busName) override;
    Status registerRunningInstance(const std::string& busName) override;

  private:
    void showAddress(const std::string& url);

    std::shared_ptr<platform::Workspace> desktop_;
    std::shared_ptr<AlertPresenter> presenter_;
    HandlerCheck hasHandler_;
};

}  // namespace qox::kit
