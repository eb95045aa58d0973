#pragma once

#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qox::api {

// Decoding failures carry the code the platform's JSON decoder reports for corrupt data; it
// reaches the user only inside the something-went-wrong text.
inline constexpr const char* kDecodingErrorDomain = "NSCocoaErrorDomain";
inline constexpr long kDecodingErrorCode = 4864;

Error decodingError(std::string description);

// The whole text as one JSON value, or a decoding failure.
Result<nlohmann::json> parseJson(std::string_view text);

// A reply record: decodes from a JSON object under the shared rules (required members present
// with their type, optional ones absent or null, wrong types fail, unknown members ignored),
// encodes back to the same names, and names its members so the envelope can tell an object
// that holds none of them.
template <typename T>
concept ReplyRecord = requires(const nlohmann::json& json, const T& record) {
    { T::decode(json) } -> std::same_as<Result<T>>;
    { record.encode() } -> std::same_as<nlohmann::json>;
    { T::codingKeys() } -> std::same_as<const std::vector<std::string>&>;
};

// Reads the members of one JSON object, keeping the first failure.
class JsonReader {
  public:
    JsonReader(const nlohmann::json& value, std::string_view recordName);

    template <typename V>
    void required(V& out, const char* key) {
        if (failed()) {
            return;
        }
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) {
            fail(std::string("missing member \"") + key + "\"");
            return;
        }
        read(*it, out, key);
    }

    template <typename V>
    void optional(std::optional<V>& out, const char* key) {
        if (failed()) {
            return;
        }
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) {
            out.reset();
            return;
        }
        V value{};
        read(*it, value, key);
        if (!failed()) {
            out = std::move(value);
        }
    }

    bool failed() const { return error_.has_value(); }
    const Error& error() const { return *error_; }

  private:
    void fail(const std::string& what);
    void typeMismatch(const char* key, const char* expected);

    void read(const nlohmann::json& value, std::string& out, const char* key);
    void read(const nlohmann::json& value, std::int64_t& out, const char* key);
    void read(const nlohmann::json& value, bool& out, const char* key);
    template <ReplyRecord R>
    void read(const nlohmann::json& value, R& out, const char* key) {
        auto decoded = R::decode(value);
        if (!decoded) {
            fail(std::string("member \"") + key + "\": " + decoded.error().localizedDescription);
            return;
        }
        out = std::move(decoded).value();
    }
    template <typename V>
    void read(const nlohmann::json& value, std::vector<V>& out, const char* key) {
        if (!value.is_array()) {
            typeMismatch(key, "an array");
            return;
        }
        out.clear();
        for (const auto& item : value) {
            V element{};
            read(item, element, key);
            if (failed()) {
                return;
            }
            out.push_back(std::move(element));
        }
    }

    const nlohmann::json& object_;
    std::string recordName_;
    std::optional<Error> error_;
    static const nlohmann::json kEmpty;
};

// A record of type T read by `fields(reader, record)` from the JSON object `json`, or the first
// failure. Members not read keep their value-initialised state.
template <typename T, typename Fields>
Result<T> decodeWith(const nlohmann::json& json, const char* name, Fields fields) {
    T out{};
    JsonReader r(json, name);
    fields(r, out);
    if (r.failed()) {
        return r.error();
    }
    return out;
}

// Writes members; optional ones only when they hold a value.
class JsonWriter {
  public:
    template <typename V>
    void put(const char* key, const V& value) {
        json_[key] = toJson(value);
    }
    template <typename V>
    void put(const char* key, const std::optional<V>& value) {
        if (value) {
            json_[key] = toJson(*value);
        }
    }
    nlohmann::json take() { return std::move(json_); }

  private:
    template <typename V>
    static nlohmann::json toJson(const V& value) {
        if constexpr (ReplyRecord<V>) {
            return value.encode();
        } else {
            return value;
        }
    }
    template <typename V>
    static nlohmann::json toJson(const std::vector<V>& values) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& value : values) {
            array.push_back(toJson(value));
        }
        return array;
    }

    nlohmann::json json_ = nlohmann::json::object();
};

// True when the object names at least one of the keys.
bool holdsAnyKey(const nlohmann::json& object, const std::vector<std::string>& keys);

}  // namespace qox::api
