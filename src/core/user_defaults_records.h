#pragma once

#include "platform/user_defaults.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::core {

// One stored form for every structured record in the user defaults: a record is the bytes of its
// JSON text (an empty optional is the text null), a list is an array of such byte blocks. A
// record type takes part through nlohmann's to_json/from_json; from_json must throw on a missing
// or mistyped member so damaged data reads as nothing instead of a half-filled record.
namespace records {

// The JSON value in `bytes`, or nothing when they are not JSON text.
std::optional<nlohmann::json> parse(const platform::UserDefaults::Bytes& bytes);
// The JSON text of `value` as bytes, or nothing when it cannot be written (text not UTF-8).
std::optional<platform::UserDefaults::Bytes> serialize(const nlohmann::json& value);

template <typename T>
std::optional<T> decode(const platform::UserDefaults::Bytes& bytes) {
    auto value = parse(bytes);
    if (!value) {
        return std::nullopt;
    }
    try {
        return value->get<T>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

template <typename T>
std::optional<platform::UserDefaults::Bytes> encode(const T& record) {
    try {
        return serialize(nlohmann::json(record));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// A record as it reads back once stored; a type whose records hold what is never stored
// overloads it beside itself.
template <typename T>
T storedForm(const T& record) {
    return record;
}

}  // namespace records

// The record stored under `key`; nothing when the key is absent, holds no data, or the data
// does not decode (an older layout, JSON null, damaged bytes).
template <typename T>
std::optional<T> decoded(const platform::UserDefaults& defaults, const std::string& key) {
    auto data = defaults.dataForKey(key);
    if (!data) {
        return std::nullopt;
    }
    return records::decode<T>(*data);
}

// Stores the record's JSON text, or the text null for an empty optional. A record that cannot be
// encoded removes the key rather than leaving a stale value behind.
template <typename T>
void setEncoded(platform::UserDefaults& defaults, const std::optional<T>& record,
                const std::string& key) {
    std::optional<platform::UserDefaults::Bytes> bytes =
        record ? records::encode(*record) : records::serialize(nullptr);
    if (bytes) {
        (void)defaults.set(key, *bytes);
    } else {
        (void)defaults.removeObject(key);
    }
}

// The list under `key`, leaving out elements that do not decode; nothing when the key is absent,
// is not an array, or holds any element that is not data.
template <typename T>
std::optional<std::vector<T>> decodedArray(const platform::UserDefaults& defaults,
                                           const std::string& key) {
    auto array = defaults.arrayForKey(key);
    if (!array) {
        return std::nullopt;
    }
    std::vector<platform::UserDefaults::Bytes> elements;
    elements.reserve(array->size());
    for (const auto& element : *array) {
        auto data = platform::UserDefaults::asData(element);
        if (!data) {
            return std::nullopt;
        }
        elements.push_back(std::move(*data));
    }
    std::vector<T> list;
    list.reserve(elements.size());
    for (const auto& bytes : elements) {
        if (auto record = records::decode<T>(bytes)) {
            list.push_back(std::move(*record));
        }
    }
    return list;
}

// decodedArray(), decoded once per value of the key and shared by every reader until the key
// changes: a long list read at every turn costs a pointer, not a decode of each record.
template <typename T>
std::shared_ptr<const std::vector<T>> sharedDecodedArray(const platform::UserDefaults& defaults,
                                                         const std::string& key) {
    return defaults.derived<std::vector<T>>(
        key, [&] { return decodedArray<T>(defaults, key).value_or(std::vector<T>{}); });
}

// Stores one data element per record, in order; an empty optional removes the key, an empty list
// stores an empty array. A record that cannot be encoded is left out, so the stored value stays
// an array of data.
template <typename T>
void setEncodedArray(platform::UserDefaults& defaults, const std::optional<std::vector<T>>& list,
                     const std::string& key) {
    if (!list) {
        (void)defaults.removeObject(key);
        return;
    }
    nlohmann::json array = nlohmann::json::array();
    for (const auto& record : *list) {
        if (auto bytes = records::encode(record)) {
            array.push_back(platform::UserDefaults::dataValue(*bytes));
        }
    }
    (void)defaults.set(key, array);
}

// setEncodedArray() that keeps the list as sharedDecodedArray() gives it, in its stored form: a
// long list written is not decoded again by its next reader.
template <typename T>
void setEncodedArrayKeepingDecoded(platform::UserDefaults& defaults, const std::vector<T>& list,
                                   const std::string& key) {
    nlohmann::json array = nlohmann::json::array();
    auto decoded = std::make_shared<std::vector<T>>();
    decoded->reserve(list.size());
    for (const auto& record : list) {
        if (auto bytes = records::encode(record)) {
            array.push_back(platform::UserDefaults::dataValue(*bytes));
            using records::storedForm;
            decoded->push_back(storedForm(record));
        }
    }
    (void)defaults.setKeepingDecoded<std::vector<T>>(key, array, std::move(decoded));
}

}  // namespace qox::core
