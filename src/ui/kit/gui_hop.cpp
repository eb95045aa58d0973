/*
 * Ties a scoped observer to a QObject parent: destroying the owner deletes the hop, whose
 * destructor ends the observation.
 */
#include "ui/kit/gui_hop.h"

namespace qox::kit {

GuiHop* GuiHop::observe(QObject* owner, platform::NotificationCenter& center,
                        const std::string& name, Block block, const void* sender) {
    // Without an owner nothing would delete the hop, so none is made and the caller gets null.
    if (owner == nullptr) return nullptr;
    return new GuiHop(owner, center, name, std::move(block), sender);
}

GuiHop::GuiHop(QObject* owner, platform::NotificationCenter& center, const std::string& name,
               Block block, const void* sender)
    : QObject(owner),
      observer_(center.addScopedObserver(
          name, sender, platform::NotificationCenter::Delivery::MainQueue, std::move(block))) {}

// Removing the observer also drops deliveries still queued for it.
GuiHop::~GuiHop() {
    observer_.reset();
}

}  // namespace qox::kit
