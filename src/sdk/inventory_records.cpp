/*
 * Translates inventory records between structs and JSON. One set of template decoders serves two
 * kinds of caller: from a const document they copy the texts, from a mutable one they move them
 * out. Each record decoder checks that it has an object and then runs field readers, which report
 * a fault through a failure string; the first fault travels up as an error through the enclosing
 * lists. Encoding leaves out optional fields that are unset, so they are still unset after a round
 * trip.
 */
#include "sdk/inventory_records.h"

#include "sdk/sdk_errors.h"

#include <algorithm>
#include <type_traits>

namespace qox::sdk {

namespace {

using nlohmann::json;

Error decodeError(const std::string& what) {
    return makeSdkError(sdk_error::kInventoryUnavailable, "Invalid inventory record: " + what);
}

// Field readers: absent or null leaves the target alone; a wrong type is an error. Given a
// document the caller no longer needs (a non-const one), texts are moved out, not copied.
template <typename Json>
bool readText(Json& object, const char* key, std::optional<std::string>& out,
              std::string& failure) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    if (!it->is_string()) {
        failure = std::string(key) + " is not a text";
        return false;
    }
    if constexpr (std::is_const_v<Json>) {
        out = it->template get<std::string>();
    } else {
        // Empties the node but leaves it in the document as a string, so the same key must not be
        // read a second time for its text.
        out = std::move(*it->template get_ptr<std::string*>());
    }
    return true;
}

bool readInt(const json& object, const char* key, long& out, std::string& failure) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    // Tests the stored type, not the value: 3 passes, while 3.0 is held as a floating-point number
    // and is refused.
    if (!it->is_number_integer()) {
        failure = std::string(key) + " is not an integer";
        return false;
    }
    out = it->get<long>();
    return true;
}

bool readBool(const json& object, const char* key, bool& out, std::string& failure) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    if (!it->is_boolean()) {
        failure = std::string(key) + " is not a flag";
        return false;
    }
    out = it->get<bool>();
    return true;
}

template <typename T, typename Json, typename Decode>
bool readList(Json& object, const char* key, std::optional<std::vector<T>>& out, Decode decode,
              std::string& failure) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    if (!it->is_array()) {
        failure = std::string(key) + " is not a list";
        return false;
    }
    // Elements collect in a local list first, so out stays untouched when one of them fails.
    std::vector<T> items;
    items.reserve(it->size());
    // The reference keeps the constness of the document, which decides further down whether texts
    // are copied or moved.
    for (auto& element : *it) {
        auto item = decode(element);
        if (!item) {
            // Each level puts its own key in front, so a bad port inside a city is reported with
            // cities first, then data_centers, then the port.
            failure = std::string(key) + ": " + item.error().localizedDescription;
            return false;
        }
        items.push_back(std::move(item).value());
    }
    out = std::move(items);
    return true;
}

void putText(json& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

template <typename T>
void putList(json& object, const char* key, const std::optional<std::vector<T>>& list) {
    // An unset list writes no key, whereas an empty one writes an empty array. Decoding keeps the
    // two apart in the same way.
    if (!list) {
        return;
    }
    json items = json::array();
    for (const auto& item : *list) {
        items.push_back(toJson(item));
    }
    object[key] = std::move(items);
}

}  // namespace

ProtocolRecord::ProtocolRecord(std::string protocolName) : protocol(std::move(protocolName)) {}

// Starts from a copy of the country's own list and adds the city entries whose id is not there
// yet. With own ids 1 and 2 and city ids 2 and 3 the result is 1, 2, 3, and the entry for 2 is the
// country's, not the city's.
std::vector<DataCenter> Country::allDataCenters() const {
    std::vector<DataCenter> all;
    if (dataCenters) {
        all = *dataCenters;
    }
    if (cities) {
        for (const auto& city : *cities) {
            if (!city.dataCenters) {
                continue;
            }
            for (const auto& dc : *city.dataCenters) {
                // Searches everything gathered so far, including entries from earlier cities, so a
                // data centre shared by two cities is added once.
                const bool listed = std::any_of(all.begin(), all.end(),
                                                [&](const DataCenter& d) { return d.id == dc.id; });
                if (!listed) {
                    all.push_back(dc);
                }
            }
        }
    }
    return all;
}

json toJson(const ProtocolRecord& record) {
    json object = json::object();
    putText(object, "protocol", record.protocol);
    putText(object, "name", record.name);
    return object;
}

json toJson(const DataCenter& record) {
    json object = json::object();
    // Id and latency are plain numbers and are written even when 0, which is also what a missing
    // key decodes to.
    object["id"] = record.id;
    putText(object, "ip", record.ip);
    object["latency"] = record.latency;
    putText(object, "host_name", record.hostName);
    if (record.port) {
        object["port"] = *record.port;
    }
    return object;
}

json toJson(const City& record) {
    json object = json::object();
    object["id"] = record.id;
    putText(object, "name", record.name);
    putText(object, "country_code", record.countryCode);
    object["latency"] = record.latency;
    putList(object, "data_centers", record.dataCenters);
    return object;
}

json toJson(const Country& record) {
    json object = json::object();
    putText(object, "code", record.code);
    putText(object, "name", record.name);
    object["is_virtual"] = record.isVirtual;
    object["latency"] = record.latency;
    putList(object, "protocols", record.protocols);
    putList(object, "cities", record.cities);
    putList(object, "data_centers", record.dataCenters);
    return object;
}

json toJson(const std::vector<Country>& countries) {
    json list = json::array();
    for (const auto& country : countries) {
        list.push_back(toJson(country));
    }
    return list;
}

// The decoders run from the innermost record outwards, because the city and country decoders name
// the ones they need as template arguments and those must already be declared.
template <typename Json>
Result<ProtocolRecord> decodeProtocolRecord(Json& value) {
    if (!value.is_object()) {
        return decodeError("protocol is not an object");
    }
    ProtocolRecord record;
    std::string failure;
    // The chain stops at the first reader that fails, so failure describes exactly that field.
    if (!readText(value, "protocol", record.protocol, failure) ||
        !readText(value, "name", record.name, failure)) {
        return decodeError(failure);
    }
    return record;
}

template <typename Json>
Result<DataCenter> decodeDataCenter(Json& value) {
    if (!value.is_object()) {
        return decodeError("data centre is not an object");
    }
    DataCenter record;
    std::string failure;
    // Read as a long so that a figure such as 65536 can be range-checked before it is narrowed to
    // int.
    long port = 0;
    if (!readInt(value, "id", record.id, failure) || !readText(value, "ip", record.ip, failure) ||
        !readInt(value, "latency", record.latency, failure) ||
        !readText(value, "host_name", record.hostName, failure) ||
        !readInt(value, "port", port, failure)) {
        return decodeError(failure);
    }
    // Tells a missing port from a given 0, since both leave the local at 0: the first keeps
    // record.port unset, the second is refused. The contains test has to come first, because
    // indexing a const document requires the key to exist and indexing a mutable one would insert
    // it.
    if (value.contains("port") && !value["port"].is_null()) {
        if (port <= 0 || port > 65535) {
            return decodeError("port is out of range");
        }
        record.port = static_cast<int>(port);
    }
    return record;
}

template <typename Json>
Result<City> decodeCity(Json& value) {
    if (!value.is_object()) {
        return decodeError("city is not an object");
    }
    City record;
    std::string failure;
    // The decoder passed to readList carries Json explicitly, since a bare template name could not
    // be deduced there. This also keeps nested records on the same copy or move path as the city.
    if (!readInt(value, "id", record.id, failure) ||
        !readText(value, "name", record.name, failure) ||
        !readText(value, "country_code", record.countryCode, failure) ||
        !readInt(value, "latency", record.latency, failure) ||
        !readList(value, "data_centers", record.dataCenters, decodeDataCenter<Json>, failure)) {
        return decodeError(failure);
    }
    return record;
}

template <typename Json>
Result<Country> decodeCountry(Json& value) {
    if (!value.is_object()) {
        return decodeError("country is not an object");
    }
    // No field is required: an empty object decodes to a country with these defaults.
    Country record;
    std::string failure;
    if (!readText(value, "code", record.code, failure) ||
        !readText(value, "name", record.name, failure) ||
        !readBool(value, "is_virtual", record.isVirtual, failure) ||
        !readInt(value, "latency", record.latency, failure) ||
        !readList(value, "protocols", record.protocols, decodeProtocolRecord<Json>, failure) ||
        !readList(value, "cities", record.cities, decodeCity<Json>, failure) ||
        !readList(value, "data_centers", record.dataCenters, decodeDataCenter<Json>, failure)) {
        return decodeError(failure);
    }
    return record;
}

template <typename Json>
Result<std::vector<Country>> decodeCountries(Json& value) {
    if (!value.is_array()) {
        return decodeError("the country list is not a list");
    }
    std::vector<Country> countries;
    countries.reserve(value.size());
    for (auto& element : value) {
        auto country = decodeCountry(element);
        if (!country) {
            // One bad country fails the whole list, and those already decoded are dropped.
            return country.error();
        }
        countries.push_back(std::move(country).value());
    }
    return countries;
}

// The const parameter makes Json const, which selects the copying decoders. The other functions
// with a const parameter below work alike.
Result<ProtocolRecord> protocolFromJson(const json& value) {
    return decodeProtocolRecord(value);
}

Result<DataCenter> dataCenterFromJson(const json& value) {
    return decodeDataCenter(value);
}

Result<City> cityFromJson(const json& value) {
    return decodeCity(value);
}

Result<Country> countryFromJson(const json& value) {
    return decodeCountry(value);
}

Result<std::vector<Country>> countriesFromJson(const json& value) {
    return decodeCountries(value);
}

// The mutable reference selects the moving decoders. Texts may already be gone from the document
// when decoding fails partway, so it is no use for a second attempt.
Result<std::vector<Country>> consumeCountries(json& value) {
    return decodeCountries(value);
}

}  // namespace qox::sdk
