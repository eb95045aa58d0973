#pragma once

#include "platform/reachability.h"

#include <QMetaObject>

#include <map>

namespace qox::platform {

// Reachability over QNetworkInformation. Create and use it on the main thread. When no
// backend loads (no NetworkManager on the system bus, for one) it reports "reachable" for
// good: a missing monitor must not lock the user out of the network features. The backend (a
// plugin on the system bus) loads at the first question, not with the object: it is made before
// the first frame and asked only after it.
class QtReachability : public Reachability {
  public:
    QtReachability();
    ~QtReachability() override;

    ReachabilityStatus status() const override;
    ObserverId observe(Observer observer) override;
    void removeObserver(ObserverId id) override;

    bool hasBackend() const;

  private:
    void loadBackend() const;

    mutable bool loaded_ = false;
    mutable bool hasBackend_ = false;
    mutable QMetaObject::Connection connection_;
    std::map<ObserverId, Observer> observers_;
    ObserverId lastId_ = 0;
};

}  // namespace qox::platform
