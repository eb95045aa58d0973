/*
 * Shows desktop notifications over D-Bus, keeping at most one Notify call in flight and one
 * notification waiting. post() and withdrawAll() hand their work to the thread of context_, where
 * the replies arrive too, so the state they share needs no lock; that thread must run an event
 * loop for replies to be handled. The id from a reply is passed to the next Notify, which replaces
 * the notification on screen instead of adding another.
 */
#include "platform/qt/dbus_local_notifier.h"

#include "platform/log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace qox::platform {

DBusLocalNotifier::DBusLocalNotifier(BusFactory bus, QString service, Sender sender,
                                     std::chrono::milliseconds callTimeout)
    : busFactory_(std::move(bus)),
      service_(std::move(service)),
      sender_(std::move(sender)),
      callTimeoutMs_(static_cast<int>(callTimeout.count())),
      context_(std::make_unique<QObject>()) {}

// call_once() lets callers on different threads race for the first use; the factory runs on the
// thread that wins.
QDBusConnection& DBusLocalNotifier::bus() {
    std::call_once(busOnce_, [this] { bus_ = busFactory_(); });
    return *bus_;
}

// Deleting the context drops the watchers of calls still in flight and any post queued to it.
DBusLocalNotifier::~DBusLocalNotifier() = default;

Status DBusLocalNotifier::post(const std::string& title, const std::string& body) {
    if (!bus().isConnected()) {
        Log::line("LocalNotifier", "No session bus; notification not shown");
        return Error{kErrorDomain, 1, "No session bus for notifications"};
    }
    Notification notification{QString::fromStdString(title), QString::fromStdString(body)};
    // The strings are captured by value because the block may run after post() has returned.
    // Success therefore means handed over, not shown: later failures are just logged.
    QMetaObject::invokeMethod(context_.get(), [this, notification] { send(notification); });
    return success();
}

void DBusLocalNotifier::withdrawAll() {
    if (!bus().isConnected()) return;
    QMetaObject::invokeMethod(context_.get(), [this] {
        waiting_.reset();
        // The id of a call in flight is unknown until its reply, so the closing is left to
        // finished().
        if (inFlight_) {
            closeWhenShown_ = true;
            return;
        }
        close(std::exchange(shownId_, 0));
    });
}

void DBusLocalNotifier::close(std::uint32_t id) {
    if (id == 0) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service_, QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("CloseNotification"));
    call << static_cast<uint>(id);
    // Nothing waits for the answer: a notification the desktop already dropped is no error.
    bus().asyncCall(call, callTimeoutMs_);
}

void DBusLocalNotifier::send(Notification notification) {
    // A newer post cancels a pending withdrawal, as its notification is meant to stay.
    closeWhenShown_ = false;
    if (inFlight_) {
        // Overwrites an earlier waiting one: with A in flight, posting B and then C sends C alone
        // once A is answered.
        waiting_ = std::move(notification);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        service_, QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    if (!sender_.desktopEntry.empty()) {
        hints.insert(QStringLiteral("desktop-entry"), QString::fromStdString(sender_.desktopEntry));
    }
    call << QString::fromStdString(sender_.name) << static_cast<uint>(shownId_)
         << QString::fromStdString(sender_.icon) << notification.title << notification.body
         << QStringList() << hints << static_cast<int>(-1);
    inFlight_ = true;
    auto* watcher =
        new QDBusPendingCallWatcher(bus().asyncCall(call, callTimeoutMs_), context_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
                     [this](QDBusPendingCallWatcher* done) {
                         finished(*done);
                         // Deletion is deferred because the watcher is still emitting the signal
                         // that runs this block.
                         done->deleteLater();
                     });
}

void DBusLocalNotifier::finished(QDBusPendingCallWatcher& watcher) {
    const QDBusMessage reply = watcher.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        Log::line("LocalNotifier", "Notification not shown: " + reply.errorMessage().toStdString());
    } else if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
               reply.arguments().front().userType() != QMetaType::UInt) {
        Log::line("LocalNotifier", "Notification server sent a malformed reply");
    } else {
        shownId_ = reply.arguments().front().toUInt();
    }
    // Cleared after failures as well; otherwise later posts would wait forever.
    inFlight_ = false;
    // Nothing is waiting when the flag is set: withdrawAll() emptied waiting_, and a later send()
    // would have cleared the flag.
    if (std::exchange(closeWhenShown_, false)) {
        close(std::exchange(shownId_, 0));
        return;
    }
    if (auto next = std::exchange(waiting_, std::nullopt)) {
        send(std::move(*next));
    }
}

}  // namespace qox::platform
