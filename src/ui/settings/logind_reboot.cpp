/*
 * Asks logind over D-Bus for a restart and turns the outcome into a Status: error 1 without a bus
 * connection, error 2 with the bus's message when the call fails.
 */
#include "ui/settings/logind_reboot.h"

#include <QDBusInterface>
#include <QDBusReply>

namespace qox::settings {

LogindReboot::LogindReboot(QDBusConnection bus, QString service)
    : bus_(std::move(bus)), service_(std::move(service)) {}

Status LogindReboot::reboot() {
    if (!bus_.isConnected()) return Error{kErrorDomain, 1, "No system bus to reach logind"};
    QDBusInterface manager(service_, QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), bus_);
    // The call waits for the reply; success means the request was accepted.
    const QDBusMessage reply = manager.call(QStringLiteral("Reboot"), true);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        return Error{kErrorDomain, 2,
                     "The restart was refused: " + reply.errorMessage().toStdString()};
    }
    return success();
}

}  // namespace qox::settings
