#pragma once

#include "platform/local_notifier.h"

#include <QDBusConnection>

#include <cstdint>
#include <mutex>

namespace qox::platform {

// Freedesktop notifications (org.freedesktop.Notifications.Notify on the session bus). The id
// the server returns is passed as replaces_id on the next post, so the application shows one
// notification that is updated in place.
class DBusLocalNotifier : public LocalNotifier {
  public:
    static constexpr const char* kErrorDomain = "LocalNotifier";

    // `service` is the notification server's bus name; tests may play it under another name.
    explicit DBusLocalNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QString service = QStringLiteral("org.freedesktop.Notifications"),
                               std::string applicationName = "QoxVPN");

    bool requestAuthorization() override { return true; }
    // Errors: no session bus, no notification server, a malformed reply. Each is logged.
    Status post(const std::string& title, const std::string& body) override;

  private:
    QDBusConnection bus_;
    QString service_;
    std::string applicationName_;
    std::mutex mutex_;
    std::uint32_t shownId_ = 0;
};

}  // namespace qox::platform
