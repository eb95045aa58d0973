#pragma once

#include "platform/workspace.h"

#include <QDBusConnection>

namespace qox::platform {

// Workspace over the desktop services and the D-Bus session bus: running instances are
// processes owning a well-known bus name.
class QtWorkspace : public Workspace {
  public:
    explicit QtWorkspace(QDBusConnection bus = QDBusConnection::sessionBus());

    bool openUrl(const std::string& url) override;
    Status launchApplication(const std::string& path,
                             const std::vector<std::string>& arguments) override;
    bool isApplicationRunning(const std::string& busName) override;
    Status registerRunningInstance(const std::string& busName) override;

  private:
    QDBusConnection bus_;
};

}  // namespace qox::platform
