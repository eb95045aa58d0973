#pragma once

#include "platform/xpc/xpc_protocol.h"

#include <chrono>

namespace qox::sdk {

// How long the stand-in takes for each step. The defaults feel like a real dial; tests set
// them to zero (the order of callbacks does not depend on them).
struct SdkTimings {
    using ms = std::chrono::milliseconds;
    ms initialise{150};
    ms findServer{400};
    ms connect{900};
    ms redial{1200};
    ms disconnect{300};
    ms connectedLocation{500};
    ms trafficInterval{1000};  // at least 1 ms
    ms extensionActivation{800};
    ms latencyTimeout{1500};
    // Longer than the helper may take over a command with its default bounds.
    ms helperTimeout{platform::xpc::kHelperReplyTimeout};

    static SdkTimings immediate() {
        SdkTimings timings;
        timings.initialise = timings.findServer = timings.connect = timings.redial =
            timings.disconnect = timings.connectedLocation = timings.extensionActivation = ms{0};
        timings.trafficInterval = ms{1};
        timings.latencyTimeout = ms{500};
        timings.helperTimeout = ms{2000};
        return timings;
    }
};

}  // namespace qox::sdk
