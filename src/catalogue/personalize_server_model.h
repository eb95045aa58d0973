#pragma once

#include "core/app_preferences.h"
#include "core/personalize_server.h"
#include "core/preserved_preferences.h"

#include <memory>
#include <string>

namespace qox::catalogue {

// The user's verdicts on the servers of each location, for the engine to prefer the liked ones.
// A verdict is kept per location of the last connection, one per server, newest last.
class PersonalizeServerModel {
  public:
    using PersonalizeServer = core::PersonalizeServer;

    PersonalizeServerModel(std::shared_ptr<core::PreservedPreferences> preservedPreference,
                           std::shared_ptr<core::AppPreferences> appPreference);

    // Nothing is stored while the preference is off, without a last connection or for an
    // empty identifier. A damaged stored map is replaced.
    void recordFeedback(const std::string& identifier, bool liked);
    // The oldest verdict kept for the last connection's location; false when there is none.
    bool isLastConnectedServerLiked() const;

  private:
    std::shared_ptr<core::PreservedPreferences> preservedPreference_;
    std::shared_ptr<core::AppPreferences> appPreference_;
};

}  // namespace qox::catalogue
