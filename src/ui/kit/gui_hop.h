#pragma once

#include "platform/notification_center.h"

#include <QObject>

#include <string>

namespace qox::kit {

// The one way a notification posted on another thread (the SDK's) reaches a widget: an
// observer delivered on the main queue, owned by the widget and removed with it, so a queued
// delivery never runs against a widget that is gone.
class GuiHop : public QObject {
  public:
    using Block = platform::NotificationCenter::Block;

    // Observes `name` (from `sender`, or anyone) for as long as `owner` lives.
    static GuiHop* observe(QObject* owner, platform::NotificationCenter& center,
                           const std::string& name, Block block, const void* sender = nullptr);

    GuiHop(QObject* owner, platform::NotificationCenter& center, const std::string& name,
           Block block, const void* sender = nullptr);
    ~GuiHop() override;

    // Stops the observation before the owner goes.
    void stop() { observer_.reset(); }
    bool isActive() const { return observer_.isActive(); }

  private:
    platform::NotificationCenter::ScopedObserver observer_;
};

}  // namespace qox::kit
