/*
 * Prepares JSON records, URLs and server text for log lines. Both the JSON and the query masking
 * are given isSensitiveApiName, so one list of names governs both.
 */
#include "api/log_masking.h"

#include "platform/ascii_text.h"
#include "platform/log.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace qox::api {

bool isSensitiveApiName(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kNames = {
        "code",         "vpn_username", "device_id",    "customer_id", "uuid",  "client_id",
        "dedicated_ip", "ip",           "phone_number", "client_name", "login", "refer_id"};
    // The name is lowercased before the lookup, so entries in kNames must be lowercase. They match
    // whole names only, while "username" matches anywhere in a name.
    const std::string key = platform::asciiLowercased(name);
    return platform::isSensitiveName(key) ||
           std::find(kNames.begin(), kNames.end(), key) != kNames.end() ||
           key.find("username") != std::string::npos;
}

nlohmann::json maskForLog(const nlohmann::json& value) {
    return platform::maskSensitiveFields(value, isSensitiveApiName);
}

std::string maskUrlForLog(std::string_view url) {
    // Only the query of a URL carries values; a path with "=" in it stays as it is.
    if (url.find('?') == std::string_view::npos) {
        return std::string(url);
    }
    return platform::maskSensitiveQuery(url, isSensitiveApiName);
}

std::string capForLog(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return std::string(text);
    }
    // Reading text[cut] is in range because the text is longer than limit here. With limit 4,
    // "abcé" (5 bytes) has a continuation byte at index 4, so cut becomes 3.
    std::size_t cut = limit;
    // Never split a UTF-8 sequence: back off over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(text.substr(0, cut)) + "\u2026 (" + std::to_string(text.size()) + " bytes)";
}

std::string recordForLog(const nlohmann::json& record) {
    return capForLog(maskForLog(record).dump());
}

}  // namespace qox::api
