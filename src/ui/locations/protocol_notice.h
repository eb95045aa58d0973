#pragma once

#include "core/preserved_preferences.h"

#include <string>

namespace qox::locations {

// What the notice of a protocol whose system extension is not ready says: the selected
// protocol's name (IPSec when none or an unknown one is stored) in the details text.
struct ProtocolNoticeText {
    std::string title;
    std::string message;
    std::string button;

    static constexpr const char* kTitleKey = "wiregurad.beta.information.title";
    static constexpr const char* kDetailsKey = "wiregurad.beta.information.details";

    static std::string protocolName(const core::PreservedPreferences& preferences);
    // `localized` looks a key up in the app's language; "%@" in the details takes the name.
    template <typename Lookup>
    static ProtocolNoticeText make(const core::PreservedPreferences& preferences,
                                   const Lookup& localized) {
        std::string message = localized(kDetailsKey);
        if (const auto at = message.find("%@"); at != std::string::npos)
            message.replace(at, 2, protocolName(preferences));
        return {localized(kTitleKey), message, localized("ok")};
    }
};

}  // namespace qox::locations
