/*
 * Maps Qt's network information to the application's reachability status and passes changes on to
 * observers. Questions and new observers go through loadBackend(), which does its work once; from
 * then on a change signal is translated and posted to the main queue for each observer.
 */
#include "platform/qt/qt_reachability.h"

#include "platform/main_queue.h"

#include <QNetworkInformation>
#include <QObject>

namespace qox::platform {

namespace {

// Only Online counts as reachable: a machine that sees just its local network or site gets
// notReachable, while Unknown stays unknown.
ReachabilityStatus toStatus(QNetworkInformation::Reachability reachability) {
    switch (reachability) {
        case QNetworkInformation::Reachability::Online:
            return ReachabilityStatus::reachable;
        case QNetworkInformation::Reachability::Unknown:
            return ReachabilityStatus::unknown;
        case QNetworkInformation::Reachability::Disconnected:
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
            return ReachabilityStatus::notReachable;
    }
    return ReachabilityStatus::notReachable;
}

}  // namespace

QtReachability::QtReachability() = default;

void QtReachability::loadBackend() const {
    if (loaded_) return;
    // Set before the attempt, so a failed load is not tried again.
    loaded_ = true;
    hasBackend_ =
        QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance() != nullptr &&
        QNetworkInformation::instance()->supports(QNetworkInformation::Feature::Reachability);
    if (!hasBackend_) {
        return;
    }
    connection_ = QObject::connect(
        QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged,
        QNetworkInformation::instance(), [this](QNetworkInformation::Reachability value) {
            const ReachabilityStatus changed = toStatus(value);
            for (const auto& [id, observer] : observers_) {
                MainQueue::async([observer, changed] { observer(changed); });
            }
        });
}

QtReachability::~QtReachability() {
    // The lambda captures this, but its context is Qt's own instance, which can outlive this
    // object; without the disconnect a later change would use freed memory.
    QObject::disconnect(connection_);
}

bool QtReachability::hasBackend() const {
    loadBackend();
    return hasBackend_;
}

ReachabilityStatus QtReachability::status() const {
    loadBackend();
    if (!hasBackend_ || QNetworkInformation::instance() == nullptr) {
        return ReachabilityStatus::reachable;
    }
    return toStatus(QNetworkInformation::instance()->reachability());
}

Reachability::ObserverId QtReachability::observe(Observer observer) {
    loadBackend();
    // The first id is 1. The observer is not told the current status here, it hears only later
    // changes.
    observers_[++lastId_] = std::move(observer);
    return lastId_;
}

void QtReachability::removeObserver(ObserverId id) {
    observers_.erase(id);
}

}  // namespace qox::platform
