#pragma once

#include "core/preserved_preferences.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qox::locations {

// The ping area's text: when the locations were last measured, for the current VPN account.
class ExploreModel {
  public:
    // `language` gives the app's language ("en", "pl"); none reads as English.
    using Language = std::function<std::optional<std::string>()>;

    ExploreModel(std::shared_ptr<core::PreservedPreferences> preference, Language language);

    // "N/A" before the first measurement; else the local date and time in the app's language,
    // with the calendar year and a 24-hour clock.
    std::string lastPingText() const;
    bool enablePing() const { return preference_->enablePing(); }

    static std::string formatPingTime(std::chrono::system_clock::time_point when,
                                      const std::string& language);

  private:
    std::shared_ptr<core::PreservedPreferences> preference_;
    Language language_;
};

}  // namespace qox::locations
