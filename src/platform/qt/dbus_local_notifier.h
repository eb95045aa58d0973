#pragma once

#include "platform/local_notifier.h"
#include "platform/qt/bus_factory.h"

#include <QDBusConnection>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QDBusPendingCallWatcher;

namespace qox::platform {

// Who the desktop shows as a notification's sender: its name, its icon (an absolute file path or
// an icon theme name; empty: none) and the desktop entry it groups notifications under.
struct NotificationSender {
    std::string name = "QoxVPN";
    std::string icon;
    std::string desktopEntry;
};

// Freedesktop notifications (org.freedesktop.Notifications.Notify on the session bus). The id
// the server returns is passed as replaces_id on the next post, so the application shows one
// notification that is updated in place.
//
// Nothing waits for the server: a hung notification daemon must not freeze the caller. One
// call is in flight at a time; a post made meanwhile waits for its answer (only the latest
// such post is kept), so it can replace the notification the first one showed.
class DBusLocalNotifier : public LocalNotifier {
  public:
    static constexpr const char* kErrorDomain = "LocalNotifier";

    using Sender = NotificationSender;

    // `bus` gives the connection at the first post (none is needed before the first frame);
    // `service` is the notification server's bus name, tests may play it under another name.
    // Create the notifier on a thread with an event loop: the server's answers arrive there.
    explicit DBusLocalNotifier(
        BusFactory bus = [] { return QDBusConnection::sessionBus(); },
        QString service = QStringLiteral("org.freedesktop.Notifications"), Sender sender = {},
        std::chrono::milliseconds callTimeout = std::chrono::seconds(10));
    ~DBusLocalNotifier() override;

    bool requestAuthorization() override { return true; }
    // Returns at once, from any thread. The only error is a missing session bus; a refusal, a
    // malformed answer or no answer from the server is logged when it comes.
    Status post(const std::string& title, const std::string& body) override;
    // CloseNotification for the shown id; a post waiting or in flight is closed as it lands.
    void withdrawAll() override;

  private:
    struct Notification {
        QString title;
        QString body;
    };

    void send(Notification notification);
    void finished(QDBusPendingCallWatcher& watcher);
    void close(std::uint32_t id);

    // The connection, made once by the first caller on whichever thread.
    QDBusConnection& bus();

    BusFactory busFactory_;
    std::once_flag busOnce_;
    std::optional<QDBusConnection> bus_;
    QString service_;
    Sender sender_;
    int callTimeoutMs_;
    // Lives on the creating thread; the state below is only touched there.
    std::unique_ptr<QObject> context_;
    bool inFlight_ = false;
    std::optional<Notification> waiting_;
    std::uint32_t shownId_ = 0;
    // A withdrawal came while a post was in flight: its notification goes as soon as it shows.
    bool closeWhenShown_ = false;
};

}  // namespace qox::platform
