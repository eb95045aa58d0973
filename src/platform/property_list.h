#pragma once

#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qox::platform {

// Reader for XML property lists (the Info.plist format) into JSON values:
//   dict → object, array → array, string → string, integer → number (64-bit signed),
//   real → number, true/false → boolean, date → string in the file's ISO 8601 form,
//   data → binary (nlohmann's byte-vector type).
// Anything else — broken XML, unknown elements, a dict key without a value, duplicate keys,
// numbers out of range, nesting deeper than kMaxDepth — is an Error, never a crash.
class PropertyList {
  public:
    static constexpr std::string_view kErrorDomain = "PropertyList";
    static constexpr int kMaxDepth = 128;

    static Result<nlohmann::json> parse(std::string_view xml);
    // Reads and parses the file; an unreadable file is an Error naming the path.
    static Result<nlohmann::json> load(const std::string& path);
};

}  // namespace qox::platform
