/*
 * Turns the bytes of a stored record into a JSON value and back, reporting failure as an empty
 * optional instead of an exception.
 */
#include "core/user_defaults_records.h"

namespace qox::core::records {

std::optional<nlohmann::json> parse(const platform::UserDefaults::Bytes& bytes) {
    auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    // With exceptions switched off, a syntax error gives a discarded value, which differs from a
    // parsed null.
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::optional<platform::UserDefaults::Bytes> serialize(const nlohmann::json& value) {
    try {
        const std::string text = value.dump();
        return platform::UserDefaults::Bytes(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // dump() refuses text that is not UTF-8
    }
}

}  // namespace qox::core::records
