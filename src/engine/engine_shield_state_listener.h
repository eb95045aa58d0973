#pragma once

#include "sdk/connection_manager_delegate.h"

namespace qox::engine {

// The SDK's blocker delegate: it only notes what the blockers report.
class EngineShieldStateListener : public sdk::BlockerDelegate {
  public:
    void didChangeBlockerStatus(int status, const std::optional<Error>& error,
                                const std::optional<std::string>& message) override;
    void didReceiveBlockerData(const std::optional<sdk::BlockerCounters>& counters) override;
};

}  // namespace qox::engine
