#pragma once

#include "platform/qt/bus_factory.h"
#include "platform/reachability.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>

namespace qox::platform {

// Reachability from NetworkManager's overall state on the system bus: its State property at the
// first question, its StateChanged(u) signal after that. Create and use it on the main thread.
// Without NetworkManager on the bus it reports "reachable" for good: a missing monitor must not
// lock the user out of the network features. Nothing touches the bus before the first question:
// the object is made before the first frame and asked only after it.
class NetworkManagerReachability : public QObject, public Reachability {
    Q_OBJECT

  public:
    // `bus` gives the connection at the first question; `service` is NetworkManager's bus name
    // (tests play it under another name on the session bus).
    explicit NetworkManagerReachability(
        BusFactory bus = [] { return QDBusConnection::systemBus(); },
        QString service = QStringLiteral("org.freedesktop.NetworkManager"),
        QObject* parent = nullptr);

    ReachabilityStatus status() const override;
    ObserverId observe(Observer observer) override;
    void removeObserver(ObserverId id) override;

    bool hasBackend() const;

    // NetworkManager's NMState as reachability: only global connectivity is "reachable"; a
    // link with no route out is not; asleep, connecting and unknown states are "unknown".
    static ReachabilityStatus statusForState(std::uint32_t state);

  private Q_SLOTS:
    void onStateChanged(uint state);

  private:
    void start() const;

    BusFactory busFactory_;
    QString service_;
    mutable bool started_ = false;
    mutable bool hasBackend_ = false;
    mutable ReachabilityStatus status_ = ReachabilityStatus::reachable;
    std::map<ObserverId, Observer> observers_;
    ObserverId lastId_ = 0;
};

}  // namespace qox::platform
