/*
 * Reads and writes the dedicated-IP status as JSON through the api reader and writer, with
 * "connected" as its single key.
 */
#include "catalogue/dedicated_ip_status.h"

#include "api/json_record.h"

namespace qox::catalogue {

Result<DedicatedIPStatusModel> DedicatedIPStatusModel::decode(const nlohmann::json& json) {
    return api::decodeWith<DedicatedIPStatusModel>(
        json, "DedicatedIPStatusModel",
        [](api::JsonReader& r, auto& o) { r.optional(o.connected, "connected"); });
}

nlohmann::json DedicatedIPStatusModel::encode() const {
    api::JsonWriter w;
    w.put("connected", connected);
    return w.take();
}

const std::vector<std::string>& DedicatedIPStatusModel::codingKeys() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<std::string> keys = {"connected"};
    return keys;
}

}  // namespace qox::catalogue
