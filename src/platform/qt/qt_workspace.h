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
    // The desktop's opener is watched for its first seconds: a failing exit in that time (the
    // browser it started exited at once) runs `failedToOpen`.
    bool openUrlWatched(const std::string& url, std::function<void()> failedToOpen) override;
    static constexpr int kStartWindowMs = 5000;
    Status launchApplication(const std::string& path,
                             const std::vector<std::string>& arguments) override;
    bool isApplicationRunning(const std::string& busName) override;
    Status registerRunningInstance(const std::string& busName) override;

  private:
    QDBusConnection& bus();
    // The desktop's opener for web pages and local files; empty when none or another scheme.
    static QString openerFor(const QUrl& url);

    std::optional<QDBusConnection> bus_;
};

}  // namespace qox::platform
