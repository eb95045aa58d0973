/*
 * Maps NetworkManager's numeric state to a reachability status and reports changes to observers.
 * status(), hasBackend() and observe() go through start(), whose first run subscribes, reads the
 * current state and settles whether there is a backend. After that the signal handler keeps the
 * cached status current and hands observer calls to the main queue. No lock guards this state.
 */
#include "platform/qt/network_manager_reachability.h"

#include "platform/log.h"
#include "platform/main_queue.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace qox::platform {

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kInterface = QStringLiteral("org.freedesktop.NetworkManager");

// NMState values.
constexpr std::uint32_t kAsleep = 10;
constexpr std::uint32_t kDisconnected = 20;
constexpr std::uint32_t kDisconnecting = 30;
constexpr std::uint32_t kConnecting = 40;
constexpr std::uint32_t kConnectedLocal = 50;
constexpr std::uint32_t kConnectedSite = 60;
constexpr std::uint32_t kConnectedGlobal = 70;

}  // namespace

NetworkManagerReachability::NetworkManagerReachability(BusFactory bus, QString service,
                                                       QObject* parent)
    : QObject(parent), busFactory_(std::move(bus)), service_(std::move(service)) {}

// For example, 70 is reachable, 60 is not, and 40 is unknown, as is a number not listed here.
ReachabilityStatus NetworkManagerReachability::statusForState(std::uint32_t state) {
    switch (state) {
        case kConnectedGlobal:
            return ReachabilityStatus::reachable;
        case kDisconnected:
        case kDisconnecting:  // no point in starting a connection now
        case kConnectedLocal:
        case kConnectedSite:
            return ReachabilityStatus::notReachable;
        case kAsleep:
        case kConnecting:
        default:
            return ReachabilityStatus::unknown;
    }
}

void NetworkManagerReachability::start() const {
    if (started_) return;
    // Set first, so there is one attempt. An early return leaves the defaults in place: no
    // backend, status reachable.
    started_ = true;
    QDBusConnection bus = busFactory_();
    if (!bus.isConnected()) {
        Log::line("Reachability", "No system bus; the network is taken as reachable");
        return;
    }
    // Subscribed before the state is read, so no change falls between the two.
    auto* self = const_cast<NetworkManagerReachability*>(this);
    // The cast above is needed because start() is const, so that status() can trigger it, while a
    // slot's receiver must be non-const.
    const bool watching = bus.connect(service_, kPath, kInterface, QStringLiteral("StateChanged"),
                                      self, SLOT(onStateChanged(uint)));
    const QDBusMessage get = QDBusMessage::createMethodCall(
        service_, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    const QDBusReply<QDBusVariant> reply =
        bus.call(QDBusMessage(get) << kInterface << QStringLiteral("State"));
    // Tells a real state of 0 from a failed read, where `state` is 0 as well.
    bool isNumber = false;
    const uint state = reply.isValid() ? reply.value().variant().toUInt(&isNumber) : 0;
    if (!watching || !isNumber) {
        if (watching) {
            // Undoes the subscription, so the object does not go on receiving signals it would
            // ignore without a backend.
            bus.disconnect(service_, kPath, kInterface, QStringLiteral("StateChanged"), self,
                           SLOT(onStateChanged(uint)));
        }
        Log::line("Reachability", "NetworkManager does not answer (" +
                                      (reply.isValid() ? std::string("no state")
                                                       : reply.error().name().toStdString()) +
                                      "); the network is taken as reachable");
        return;
    }
    hasBackend_ = true;
    status_ = statusForState(state);
}

bool NetworkManagerReachability::hasBackend() const {
    start();
    return hasBackend_;
}

ReachabilityStatus NetworkManagerReachability::status() const {
    start();
    return status_;
}

Reachability::ObserverId NetworkManagerReachability::observe(Observer observer) {
    start();
    // Ids start at 1. The observer is not told the present status, just later changes; ask
    // status() for the starting point.
    observers_[++lastId_] = std::move(observer);
    return lastId_;
}

void NetworkManagerReachability::removeObserver(ObserverId id) {
    observers_.erase(id);
}

void NetworkManagerReachability::onStateChanged(uint state) {
    const ReachabilityStatus changed = statusForState(state);
    // Compares mapped statuses, not raw states: 50 to 60 stays notReachable and is silent, while
    // 20, 40, 70 reports unknown and then reachable.
    if (!hasBackend_ || changed == status_) return;
    status_ = changed;
    for (const auto& [id, observer] : observers_) {
        // Captures copies of the observer and the status, so the queued call does not depend on
        // the map entry still being there.
        MainQueue::async([observer, changed] { observer(changed); });
    }
}

}  // namespace qox::platform

#include "moc_network_manager_reachability.cpp"
