#pragma once

#include "ui/settings/system_reboot.h"

#include <QDBusConnection>
#include <QString>

namespace qox::settings {

// Restarts through logind with its interactive flag set, so polkit asks the user when the
// session may not restart on its own.
class LogindReboot : public SystemReboot {
  public:
    static constexpr const char* kErrorDomain = "Reboot";

    explicit LogindReboot(QDBusConnection bus = QDBusConnection::systemBus(),
                          QString service = QStringLiteral("org.freedesktop.login1"));
    Status reboot() override;

  private:
    QDBusConnection bus_;
    QString service_;
};

}  // namespace qox::settings
