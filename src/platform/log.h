#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace qox::platform {

// Diagnostic output of the application: plain text lines on standard output, many with a
// bracketed component prefix ("[AppDelegate] ..."). Each call writes one whole line under a
// lock, so lines from different threads never interleave.
class Log {
  public:
    using Sink = std::function<void(std::string_view line)>;

    static void line(std::string_view text);
    // "[component] text".
    static void line(std::string_view component, std::string_view text);

    // Redirects every line (tests capture output this way); an empty sink restores stdout.
    // Returns the previous sink.
    static Sink setSink(Sink sink);
};

// Diagnostic masking: secrets and personal data never reach the log in clear.
// The masked form of a value: "<redacted>" for any non-empty value, "" for an empty one.
std::string maskSecret(std::string_view value);
// True for names whose values are secret or personal (token, password, access_token,
// refresh_token, username, user_name, email, ...), compared case-insensitively.
bool isSensitiveName(std::string_view name);
// Decides which field or query-item names are sensitive; callers may widen isSensitiveName.
using SensitiveNamePredicate = bool (*)(std::string_view name);
// A copy with the values of sensitive keys masked, at any depth.
nlohmann::json maskSensitiveFields(const nlohmann::json& value,
                                   SensitiveNamePredicate isSensitive = isSensitiveName);
// A URL or query string with the values of sensitive query items masked; the rest unchanged.
std::string maskSensitiveQuery(std::string_view urlOrQuery,
                               SensitiveNamePredicate isSensitive = isSensitiveName);
// Text for diagnostics: JSON text has its sensitive fields masked, anything else is treated as
// a URL or query string.
std::string maskSensitive(std::string_view text);

}  // namespace qox::platform
