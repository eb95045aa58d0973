#pragma once

#include "catalogue/server.h"
#include "core/preserved_preferences.h"

#include <memory>
#include <optional>

namespace qox::settings {

// The VPN settings page's auto-connect and tracker-blocker rows over the account's store.
class VpnSettingsModel {
  public:
    using AutoConnectVia = core::PreservedPreferences::AutoConnectVia;

    static constexpr int kAutoConnectBoxOff = 55;
    static constexpr int kAutoConnectBoxRule = 113;
    static constexpr int kAutoConnectBoxLocation = 131;

    explicit VpnSettingsModel(std::shared_ptr<core::PreservedPreferences> preferences)
        : preferences_(std::move(preferences)) {}

    // 55 while auto-connect is off; else 131 with a specific location's row, 113 without.
    static int autoConnectBoxHeight(bool reconnectOnLaunch, AutoConnectVia via);
    int autoConnectBoxHeight() const;

    // The drop-down's rules by index: recommended (stored as AutoSelect), recently connected,
    // specific location. The first choice of a specific location stores the United States.
    static const std::vector<AutoConnectVia>& autoConnectRules();
    static int ruleIndex(AutoConnectVia via);
    void chooseAutoConnectRule(int index);
    // The default location of a first specific-location choice.
    static catalogue::Server defaultLocation();

    bool autoConnectEnabled() const { return preferences_->reconnectOnLaunch(); }
    void setAutoConnectEnabled(bool on) { preferences_->setReconnectOnLaunch(on); }
    std::optional<catalogue::Server> autoConnectLocation() const;
    void setAutoConnectLocation(const std::optional<catalogue::Server>& server);

    // The tracker blocker: the engine adds the blocker to the next dial while it is on.
    bool trackerBlocker() const { return preferences_->allowTrackerBlocker(); }
    void setTrackerBlocker(bool on) { preferences_->setAllowTrackerBlocker(on); }

    // After a reset the switches' keys are written back explicitly.
    void rewriteAdvancedKeys();

    core::PreservedPreferences& preferences() const { return *preferences_; }

  private:
    std::shared_ptr<core::PreservedPreferences> preferences_;
};

}  // namespace qox::settings
