/*
 * Supplies the protocol name for the notice from the stored preferences.
 */
#include "ui/locations/protocol_notice.h"

namespace qox::locations {

std::string ProtocolNoticeText::protocolName(const core::PreservedPreferences& preferences) {
    return core::PreservedPreferences::title(preferences.selectedProtocol());
}

}  // namespace qox::locations
