/*
 * Turns JSON text and objects into typed values, with problems reported as decoding errors rather
 * than exceptions. A JsonReader looks up each member and passes it to the read overload for its
 * type; the first failure is stored, and later lookups return at once.
 */
#include "api/json_record.h"

namespace qox::api {

const nlohmann::json JsonReader::kEmpty = nlohmann::json::object();

Error decodingError(std::string description) {
    return Error{kDecodingErrorDomain, kDecodingErrorCode, std::move(description),
                 nlohmann::json::object()};
}

Result<nlohmann::json> parseJson(std::string_view text) {
    // The false argument turns exceptions off, so malformed text comes back as a discarded value.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return decodingError("The data is not valid JSON.");
    }
    return value;
}

// object_ is a reference, so the value passed in must outlive the reader. A non-object is replaced
// by the static kEmpty, which keeps the reference valid.
JsonReader::JsonReader(const nlohmann::json& value, std::string_view recordName)
    : object_(value.is_object() ? value : kEmpty), recordName_(recordName) {
    if (!value.is_object()) {
        fail("expected a JSON object");
    }
}

void JsonReader::fail(const std::string& what) {
    if (!error_) {
        error_ = decodingError(recordName_ + ": " + what);
    }
}

void JsonReader::typeMismatch(const char* key, const char* expected) {
    fail(std::string("member \"") + key + "\" is not " + expected);
}

void JsonReader::read(const nlohmann::json& value, std::string& out, const char* key) {
    if (!value.is_string()) {
        typeMismatch(key, "a string");
        return;
    }
    out = value.get<std::string>();
}

void JsonReader::read(const nlohmann::json& value, std::int64_t& out, const char* key) {
    // Unsigned numbers are range-checked first, because converting 9223372036854775808 to a signed
    // value would wrap to a negative one.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX)) {
            typeMismatch(key, "a 64-bit integer");
            return;
        }
        out = static_cast<std::int64_t>(unsignedValue);
        return;
    }
    // A number with a fraction part, even 3.0, is refused.
    if (!value.is_number_integer()) {
        typeMismatch(key, "an integer");
        return;
    }
    out = value.get<std::int64_t>();
}

void JsonReader::read(const nlohmann::json& value, bool& out, const char* key) {
    if (!value.is_boolean()) {
        typeMismatch(key, "a Boolean");
        return;
    }
    out = value.get<bool>();
}

bool holdsAnyKey(const nlohmann::json& object, const std::vector<std::string>& keys) {
    if (!object.is_object()) {
        return false;
    }
    for (const auto& key : keys) {
        // A key whose value is null still counts as held.
        if (object.contains(key)) {
            return true;
        }
    }
    return false;
}

}  // namespace qox::api
