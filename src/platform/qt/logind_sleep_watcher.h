#pragma once

#include "platform/qt/bus_factory.h"
#include "platform/sleep_watcher.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>

namespace qox::platform {

// Sleep and wake from logind's PrepareForSleep(bool) signal on the system bus: true before
// sleeping, false after waking. Without a system bus the watcher is inert. The bus is reached
// when the first handlers are set, not when the watcher is made before the first frame.
class LogindSleepWatcher : public QObject, public SleepWatcher {
    Q_OBJECT

  public:
    // `service` is logind's bus name; tests play logind under another name.
    explicit LogindSleepWatcher(
        BusFactory bus = [] { return QDBusConnection::systemBus(); },
        QString service = QStringLiteral("org.freedesktop.login1"), QObject* parent = nullptr);

    void setHandlers(Handler willSleep, Handler didWake) override;
    bool isWatching() const override { return watching_; }

  private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);

  private:
    void watch();

    BusFactory busFactory_;
    QString service_;
    bool started_ = false;
    Handler willSleep_;
    Handler didWake_;
    bool watching_ = false;
};

}  // namespace qox::platform
