#include "platform/qt/dbus_local_notifier.h"

#include "platform/log.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace qox::platform {
namespace {

constexpr int kCallTimeoutMs = 10000;

}  // namespace

DBusLocalNotifier::DBusLocalNotifier(QDBusConnection bus, QString service,
                                     std::string applicationName)
    : bus_(std::move(bus)),
      service_(std::move(service)),
      applicationName_(std::move(applicationName)) {}

Status DBusLocalNotifier::post(const std::string& title, const std::string& body) {
    if (!bus_.isConnected()) {
        Log::line("LocalNotifier", "No session bus; notification not shown");
        return Error{kErrorDomain, 1, "No session bus for notifications"};
    }
    std::lock_guard lock(mutex_);
    QDBusMessage call = QDBusMessage::createMethodCall(
        service_, QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QString::fromStdString(applicationName_) << static_cast<uint>(shownId_) << QString()
         << QString::fromStdString(title) << QString::fromStdString(body) << QStringList()
         << QVariantMap() << static_cast<int>(-1);
    QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        Log::line("LocalNotifier", "Notification not shown: " + reply.errorMessage().toStdString());
        return Error{kErrorDomain, 2,
                     "No notification server: " + reply.errorMessage().toStdString()};
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments().front().userType() != QMetaType::UInt) {
        Log::line("LocalNotifier", "Notification server sent a malformed reply");
        return Error{kErrorDomain, 3, "Malformed reply from the notification server"};
    }
    shownId_ = reply.arguments().front().toUInt();
    return success();
}

}  // namespace qox::platform
