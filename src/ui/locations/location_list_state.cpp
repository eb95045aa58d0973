/*
 * Fills the row fields that location lists have in common and leaves the others for the caller.
 */
#include "ui/locations/location_list_state.h"

#include "ui/locations/list_item.h"

#include <algorithm>
#include <cctype>

namespace qox::locations {

kit::ListRow locationRow(const catalogue::Server& server) {
    kit::ListRow row;
    row.id = server.id;
    row.flagCode = server.code;
    // Taking unsigned char matters: std::tolower is undefined for negative values, which bytes of
    // non-ASCII text can have.
    std::transform(row.flagCode.begin(), row.flagCode.end(), row.flagCode.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    row.title = ServerNameValueTransformer::displayName(&server).value_or(std::string());
    row.showsStar = true;
    row.starred = server.favorite;
    return row;
}

}  // namespace qox::locations
