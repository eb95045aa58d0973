#pragma once

#include "platform/workspace.h"

#include <QDBusConnection>

#include <optional>

namespace qox::platform {

// Workspace over the desktop services and the D-Bus session bus: running instances are
// processes owning a well-known bus name.
class QtWorkspace : public Workspace {
  public:
    // The session bus, connected at the first question about instances: opening links and
    // starting programs need no bus, and the first frame does not wait for one.
    QtWorkspace() = default;
    explicit QtWorkspace(QDBusConnection bus);

    bool openUrl(const std::string& url) override;
    Status launchApplication(const std::string& path,
                             const std::vector<std::string>& arguments) override;
    bool isApplicationRunning(const std::string& busName) override;
    Status registerRunningInstance(const std::string& busName) override;

  private:
    QDBusConnection& bus();

    std::optional<QDBusConnection> bus_;
};

}  // namespace qox::platform
