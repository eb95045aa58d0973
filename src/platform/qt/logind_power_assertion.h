#pragma once

#include "platform/power_assertion.h"

#include <QDBusConnection>

#include <map>
#include <mutex>

namespace qox::platform {

// Sleep inhibitor locks from logind: Inhibit("sleep:idle", "QoxVPN", reason, "block") hands
// back a file descriptor, and the lock holds exactly as long as that descriptor stays open.
class LogindPowerAssertion : public PowerAssertion {
  public:
    static constexpr const char* kErrorDomain = "PowerAssertion";

    // `service` is logind's bus name; tests play logind under another name.
    explicit LogindPowerAssertion(QDBusConnection bus = QDBusConnection::systemBus(),
                                  QString service = QStringLiteral("org.freedesktop.login1"));
    // Releases every assertion still held.
    ~LogindPowerAssertion() override;

    LogindPowerAssertion(const LogindPowerAssertion&) = delete;
    LogindPowerAssertion& operator=(const LogindPowerAssertion&) = delete;

    Result<Id> begin(const std::string& reason) override;
    void end(Id id) override;

  private:
    QDBusConnection bus_;
    QString service_;
    std::mutex mutex_;
    std::map<Id, int> held_;  // id → inhibitor file descriptor
    Id nextId_ = 1;
};

}  // namespace qox::platform
