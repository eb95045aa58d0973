#pragma once

#include "platform/reachability.h"

#include <QMetaObject>

#include <map>

namespace qox::platform {

// Reachability over QNetworkInformation. Create and use it on the main thread. When no
// backend loads (no NetworkManager on the system bus, for one) it reports "reachable" for
// good: a missing monitor must not lock the user out of the network features.
class QtReachability : public Reachability {
  public:
    QtReachability();
    ~QtReachability() override;

    ReachabilityStatus status() const override;
    ObserverId observe(Observer observer) override;
    void removeObserver(ObserverId id) override;

    bool hasBackend() const { return hasBackend_; }

  private:
    bool hasBackend_ = false;
    QMetaObject::Connection connection_;
    std::map<ObserverId, Observer> observers_;
    ObserverId lastId_ = 0;
};

}  // namespace qox::platform
