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

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

Log::Sink& sinkSlot() {
    static Log::Sink sink;
    return sink;
}

void emit(const std::string& line) {
    std::lock_guard lock(logMutex());
    if (auto& sink = sinkSlot()) {
        sink(line);
        return;
    }
    std::string full = line + "\n";
    std::fwrite(full.data(), 1, full.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

void Log::line(std::string_view text) {
    emit(std::string(text));
}

void Log::line(std::string_view component, std::string_view text) {
    std::string full;
    full.reserve(component.size() + text.size() + 3);
    full += '[';
    full += component;
    full += "] ";
    full += text;
    emit(full);
}

Log::Sink Log::setSink(Sink sink) {
    std::lock_guard lock(logMutex());
    return std::exchange(sinkSlot(), std::move(sink));
}

std::string maskSecret(std::string_view value) {
    return value.empty() ? std::string() : std::string("<redacted>");
}

bool isSensitiveName(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kExact = {
        "token",     "password", "access_token", "refresh_token", "id_token",      "username",
        "user_name", "email",    "secret",       "client_secret", "code_verifier", "authorization"};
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
    if (!parsed.is_discarded() && parsed.is_structured()) {
        return maskSensitiveFields(parsed).dump();
    }
    return maskSensitiveQuery(text);
}

}  // namespace qox::platform
