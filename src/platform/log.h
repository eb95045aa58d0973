#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace qox::platform {

enum class LogLevel { Debug, Info, Warning, Error };

// Diagnostic output of the application: plain text lines, many with a bracketed component
// prefix ("[AppDelegate] ..."). Each call writes one whole line under a lock, so lines from
// different threads never interleave. Every line has a level and the category of the source
// folder that wrote it ("qox.core", "qox.ui.dashboard"); the Qt application routes lines to
// logging categories of those names, where info and debug lines are off unless
// QT_LOGGING_RULES turns them on. Without a router, debug lines are dropped and the rest go to
// standard output.
class Log {
  public:
    using Sink = std::function<void(std::string_view line)>;
    struct Router {
        std::function<bool(LogLevel, const std::string& category)> enabled;
        std::function<void(LogLevel, const std::string& category, std::string_view line)> write;
    };

    static void line(std::string_view text,
                     std::source_location where = std::source_location::current());
    // "[component] text".
    static void line(std::string_view component, std::string_view text,
                     std::source_location where = std::source_location::current());
    static void debug(std::string_view component, std::string_view text,
                      std::source_location where = std::source_location::current());
    static void warning(std::string_view component, std::string_view text,
                        std::source_location where = std::source_location::current());
    static void error(std::string_view component, std::string_view text,
                      std::source_location where = std::source_location::current());
    static void write(LogLevel level, std::string_view component, std::string_view text,
                      std::source_location where);

    // Whether a line of the level written from here would go anywhere; lets callers skip
    // building costly debug lines.
    static bool enabled(LogLevel level,
                        std::source_location where = std::source_location::current());
    // "qox.<folder>" of a source file below src/ or tools/ ("qox.ui.dashboard"), else "qox".
    static std::string categoryOf(std::string_view fileName);

    // Redirects every line of every level (tests capture output this way); an empty sink
    // restores the router or standard output. Returns the previous sink.
    static Sink setSink(Sink sink);
    // Routes lines no sink captures; returns the previous router.
    static Router setRouter(Router router);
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
