/*
 * Reads and writes the JSON records of the update check and the dedicated-IP lookup, and orders
 * version strings. The decode functions share decodeRecord(), so one field that fails rejects the
 * whole record. Key names are spelled out separately in decode, encode and codingKeys(), and the
 * three must stay in step.
 */
#include "ui/launch/launch_records.h"

#include "api/json_record.h"

#include <cctype>

namespace qox::launch {

namespace {

// `fields` makes the reader calls for one record type. Failure is checked once, after they have
// run, so a half-filled `out` is never returned.
template <typename T, typename Fields>
Result<T> decodeRecord(const nlohmann::json& json, const char* name, Fields fields) {
    T out{};
    api::JsonReader reader(json, name);
    fields(reader, out);
    if (reader.failed()) {
        return reader.error();
    }
    return out;
}

bool isDigit(char c) {
    // std::isdigit is undefined for negative values other than EOF, which a plain char can hold
    // for bytes above 127.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

Result<CheckUpdateVersionModel> CheckUpdateVersionModel::decode(const nlohmann::json& json) {
    return decodeRecord<CheckUpdateVersionModel>(
        json, "CheckUpdateVersionModel", [](api::JsonReader& r, CheckUpdateVersionModel& o) {
            r.required(o.device, "device");
            r.required(o.version, "version");
            r.required(o.release_note_url, "release_note_url");
            // The one field here that may be absent without failing the decode; description() then
            // prints nil.
            r.optional(o.app_binary_url, "app_binary_url");
        });
}

nlohmann::json CheckUpdateVersionModel::encode() const {
    api::JsonWriter w;
    w.put("device", device);
    w.put("version", version);
    w.put("release_note_url", release_note_url);
    w.put("app_binary_url", app_binary_url);
    return w.take();
}

const std::vector<std::string>& CheckUpdateVersionModel::codingKeys() {
    static const std::vector<std::string> keys{"device", "version", "release_note_url",
                                               "app_binary_url"};
    return keys;
}

std::string CheckUpdateVersionModel::description() const {
    return "CheckUpdateVersionModel(device: \"" + device + "\", version: \"" + version +
           "\", release_note_url: \"" + release_note_url + "\", app_binary_url: " +
           (app_binary_url ? "\"" + *app_binary_url + "\"" : std::string("nil")) + ")";
}

Result<DedicatedIPDetail> DedicatedIPDetail::decode(const nlohmann::json& json) {
    return decodeRecord<DedicatedIPDetail>(json, "DedicatedIPDetail",
                                           [](api::JsonReader& r, DedicatedIPDetail& o) {
                                               r.required(o.ip, "ip");
                                               r.required(o.host, "host");
                                               r.required(o.countryISO, "country_iso");
                                           });
}

nlohmann::json DedicatedIPDetail::encode() const {
    return {{"ip", ip}, {"host", host}, {"country_iso", countryISO}};
}

const std::vector<std::string>& DedicatedIPDetail::codingKeys() {
    static const std::vector<std::string> keys{"ip", "host", "country_iso"};
    return keys;
}

Result<DedicatedIpResponseModel> DedicatedIpResponseModel::decode(const nlohmann::json& json) {
    return decodeRecord<DedicatedIpResponseModel>(
        json, "DedicatedIpResponseModel", [](api::JsonReader& r, DedicatedIpResponseModel& o) {
            r.required(o.dedicatedIPDetail, "dedicated_ip_detail");
        });
}

nlohmann::json DedicatedIpResponseModel::encode() const {
    // The outer braces make an object with one pair; without them the result would be a
    // two-element array.
    return {{"dedicated_ip_detail", dedicatedIPDetail.encode()}};
}

const std::vector<std::string>& DedicatedIpResponseModel::codingKeys() {
    static const std::vector<std::string> keys{"dedicated_ip_detail"};
    return keys;
}

// Returns -1, 0 or 1. Digit runs compare as numbers and other characters as bytes, so "1.10" is
// above "1.9".
int compareVersions(const std::string& left, const std::string& right) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() && j < right.size()) {
        if (isDigit(left[i]) && isDigit(right[j])) {
            std::size_t endLeft = i;
            std::size_t endRight = j;
            while (endLeft < left.size() && isDigit(left[endLeft])) ++endLeft;
            while (endRight < right.size() && isDigit(right[endRight])) ++endRight;
            // Leading zeros do not make a number bigger.
            while (i + 1 < endLeft && left[i] == '0') ++i;
            while (j + 1 < endRight && right[j] == '0') ++j;
            // With leading zeros skipped, the longer run is the larger number: 10 against 9 is
            // length 2 against 1. Nothing is converted to an integer, so a long run cannot
            // overflow.
            const std::size_t lengthLeft = endLeft - i;
            const std::size_t lengthRight = endRight - j;
            if (lengthLeft != lengthRight) {
                return lengthLeft < lengthRight ? -1 : 1;
            }
            // At equal lengths, character order is the same as numeric order.
            const int digits = left.compare(i, lengthLeft, right, j, lengthRight);
            if (digits != 0) {
                return digits < 0 ? -1 : 1;
            }
            i = endLeft;
            j = endRight;
            continue;
        }
        // Reached unless both sides are at a digit. For "1.a" and "1.5" the bytes 97 and 53
        // decide, giving 1.
        if (left[i] != right[j]) {
            return static_cast<unsigned char>(left[i]) < static_cast<unsigned char>(right[j]) ? -1
                                                                                              : 1;
        }
        ++i;
        ++j;
    }
    // Strings of different length can end together: "1.02" and "1.2" give 0.
    if (i == left.size() && j == right.size()) {
        return 0;
    }
    // The string that ran out first ranks lower, so "1.2" is below "1.2.0" and an empty string is
    // below a non-empty one.
    return i == left.size() ? -1 : 1;
}

}  // namespace qox::launch
