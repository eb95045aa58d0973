/*
 * Sends log lines to one place and masks secrets in text meant for them. A line passes from the
 * level helpers through write, which derives its category from the source path, to emit, which
 * picks the sink, else the router, else standard output. One mutex guards the sink and router and
 * is held while they run, so neither may call back into Log's writing or setting functions.
 * Masking is a separate step: write passes text on as given, so callers mask first.
 */
#include "platform/log.h"

#include "platform/ascii_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <utility>

namespace qox::platform {
namespace {

// The mutex and both slots are function-local statics, built on first use, so logging already
// works while other static objects are being constructed.
std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

Log::Sink& sinkSlot() {
    static Log::Sink sink;
    return sink;
}

Log::Router& routerSlot() {
    static Log::Router router;
    return router;
}

void emit(LogLevel level, const std::string& category, const std::string& line) {
    std::lock_guard lock(logMutex());
    if (auto& sink = sinkSlot()) {
        sink(line);
        return;
    }
    // A router counts only when it has a write function. Once it does, a line it refuses is
    // dropped and does not fall through to standard output; a missing enabled function lets
    // everything pass.
    if (auto& router = routerSlot(); router.write) {
        if (!router.enabled || router.enabled(level, category)) router.write(level, category, line);
        return;
    }
    if (level == LogLevel::Debug) return;
    std::string full = line + "\n";
    std::fwrite(full.data(), 1, full.size(), stdout);
    std::fflush(stdout);
}

std::string withComponent(std::string_view component, std::string_view text) {
    std::string full;
    // The 3 is for the two brackets and the space.
    full.reserve(component.size() + text.size() + 3);
    full += '[';
    full += component;
    full += "] ";
    full += text;
    return full;
}

}  // namespace

// Takes the folders between the source root and the file name: "/home/u/src/ui/dashboard/view.cpp"
// gives "qox.ui.dashboard". For "src/main.cpp" the last slash lies before the start of the
// category, so the result is plain "qox".
std::string Log::categoryOf(std::string_view fileName) {
    // The last "src/" or "tools/" that starts a path piece; compilers may pass relative paths.
    std::size_t start = std::string_view::npos;
    for (std::string_view root : {"src/", "tools/"}) {
        std::size_t at = fileName.size();
        // Searches from the right and moves further left when the match is only the tail of a
        // longer folder name, such as "mysrc/". The rightmost of both roots wins:
        // "src/a/tools/b/c.cpp" gives "qox.b".
        while (at > 0) {
            at = fileName.rfind(root, at - 1);
            if (at == std::string_view::npos) break;
            if (at == 0 || fileName[at - 1] == '/') {
                if (start == std::string_view::npos || at + root.size() > start) {
                    start = at + root.size();
                }
                break;
            }
        }
    }
    const auto slash = fileName.rfind('/');
    if (start == std::string_view::npos || slash == std::string_view::npos || slash < start) {
        return "qox";
    }
    std::string category = "qox." + std::string(fileName.substr(start, slash - start));
    std::replace(category.begin(), category.end(), '/', '.');
    return category;
}

void Log::write(LogLevel level, std::string_view component, std::string_view text,
                std::source_location where) {
    // Spares unwanted debug lines the cost of building their text. The lock is released again
    // before emit, which therefore decides anew with whatever sink and router are set by then.
    if (level == LogLevel::Debug && !enabled(level, where)) return;
    emit(level, categoryOf(where.file_name()),
         component.empty() ? std::string(text) : withComponent(component, text));
}

// Must keep the same order of choice as emit, or callers would skip lines that would have been
// written.
bool Log::enabled(LogLevel level, std::source_location where) {
    std::lock_guard lock(logMutex());
    if (sinkSlot()) return true;
    const auto& router = routerSlot();
    if (router.write) {
        return !router.enabled || router.enabled(level, categoryOf(where.file_name()));
    }
    return level != LogLevel::Debug;
}

void Log::line(std::string_view text, std::source_location where) {
    write(LogLevel::Info, {}, text, where);
}

void Log::line(std::string_view component, std::string_view text, std::source_location where) {
    write(LogLevel::Info, component, text, where);
}

void Log::debug(std::string_view component, std::string_view text, std::source_location where) {
    write(LogLevel::Debug, component, text, where);
}

void Log::warning(std::string_view component, std::string_view text, std::source_location where) {
    write(LogLevel::Warning, component, text, where);
}

void Log::error(std::string_view component, std::string_view text, std::source_location where) {
    write(LogLevel::Error, component, text, where);
}

Log::Sink Log::setSink(Sink sink) {
    std::lock_guard lock(logMutex());
    // Because emit calls the sink under this same lock, no thread is still inside the old sink
    // once this returns.
    return std::exchange(sinkSlot(), std::move(sink));
}

Log::Router Log::setRouter(Router router) {
    std::lock_guard lock(logMutex());
    return std::exchange(routerSlot(), std::move(router));
}

// The mask is the same for every non-empty value, so it does not give away the length.
std::string maskSecret(std::string_view value) {
    return value.empty() ? std::string() : std::string("<redacted>");
}

bool isSensitiveName(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kExact = {
        "token",     "password", "access_token", "refresh_token", "id_token",      "username",
        "user_name", "email",    "secret",       "client_secret", "code_verifier", "authorization"};
    // The list holds lower-case names, so the name is lowered first. Names such as "email" must
    // match as a whole, whereas "password", "token" and "secret" match anywhere, so "tokenCount"
    // is masked too.
    std::string key = asciiLowercased(name);
    if (std::find(kExact.begin(), kExact.end(), key) != kExact.end()) {
        return true;
    }
    // Variants such as "vpnPassword", "loginPassword", "firestoreToken", "api_secret".
    return key.find("password") != std::string::npos || key.find("token") != std::string::npos ||
           key.find("secret") != std::string::npos;
}

nlohmann::json maskSensitiveFields(const nlohmann::json& value,
                                   SensitiveNamePredicate isSensitive) {
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Numbers, booleans and nulls under a sensitive name are masked as well, and become
            // strings; an empty string stays empty.
            if (isSensitive(it.key()) && !it->is_structured()) {
                out[it.key()] =
                    it->is_string() ? maskSecret(it->get_ref<const std::string&>()) : "<redacted>";
            } else {
                out[it.key()] = maskSensitiveFields(*it, isSensitive);
            }
        }
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& item : value) {
            out.push_back(maskSensitiveFields(item, isSensitive));
        }
        return out;
    }
    return value;
}

std::string maskSensitiveQuery(std::string_view urlOrQuery, SensitiveNamePredicate isSensitive) {
    // The query runs from '?' (or the start, for a bare query) to '#'.
    std::size_t start = urlOrQuery.find('?');
    bool bareQuery = start == std::string_view::npos;
    // Text with neither '?' nor '=' has no query items and is returned unchanged.
    if (bareQuery && urlOrQuery.find('=') == std::string_view::npos) {
        return std::string(urlOrQuery);
    }
    start = bareQuery ? 0 : start + 1;
    std::size_t end = urlOrQuery.find('#', start);
    if (end == std::string_view::npos) {
        end = urlOrQuery.size();
    }
    std::string out(urlOrQuery.substr(0, start));
    std::size_t pos = start;
    while (pos <= end) {
        std::size_t next = urlOrQuery.find('&', pos);
        if (next == std::string_view::npos || next > end) {
            next = end;
        }
        std::string_view item = urlOrQuery.substr(pos, next - pos);
        std::size_t eq = item.find('=');
        if (eq != std::string_view::npos && isSensitive(item.substr(0, eq))) {
            out += item.substr(0, eq + 1);
            out += maskSecret(item.substr(eq + 1));
        } else {
            out += item;
        }
        if (next < end) {
            out += '&';
        }
        pos = next + 1;
    }
    out += urlOrQuery.substr(end);
    return out;
}

std::string maskSensitive(std::string_view text) {
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // A lone JSON value such as 42 parses too but has no fields, so it takes the query path.
    // Objects and arrays come back re-serialized: compact, with keys in sorted order.
    if (!parsed.is_discarded() && parsed.is_structured()) {
        return maskSensitiveFields(parsed).dump();
    }
    return maskSensitiveQuery(text);
}

}  // namespace qox::platform
