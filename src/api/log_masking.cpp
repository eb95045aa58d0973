#include "api/log_masking.h"

#include "platform/log.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace qox::api {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

bool isSensitiveApiName(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kNames = {
        "code",         "vpn_username", "device_id",    "customer_id", "uuid",  "client_id",
        "dedicated_ip", "ip",           "phone_number", "client_name", "login", "refer_id"};
    const std::string key = lower(name);
    return platform::isSensitiveName(key) ||
           std::find(kNames.begin(), kNames.end(), key) != kNames.end() ||
           key.find("username") != std::string::npos;
}

nlohmann::json maskForLog(const nlohmann::json& value) {
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (isSensitiveApiName(it.key()) && !it->is_structured()) {
                out[it.key()] =
                    it->is_string() ? platform::maskSecret(it->get<std::string>()) : "<redacted>";
            } else {
                out[it.key()] = maskForLog(*it);
            }
        }
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& item : value) {
            out.push_back(maskForLog(item));
        }
        return out;
    }
    return value;
}

std::string maskUrlForLog(std::string_view url) {
    const auto query = url.find('?');
    if (query == std::string_view::npos) {
        return std::string(url);
    }
    const auto fragment = url.find('#', query);
    const std::string_view items =
        url.substr(query + 1, fragment == std::string_view::npos ? std::string_view::npos
                                                                 : fragment - query - 1);
    std::string out(url.substr(0, query + 1));
    std::size_t start = 0;
    bool first = true;
    while (start <= items.size()) {
        auto end = items.find('&', start);
        if (end == std::string_view::npos) {
            end = items.size();
        }
        const std::string_view item = items.substr(start, end - start);
        if (!first) {
            out.push_back('&');
        }
        first = false;
        const auto equals = item.find('=');
        const std::string_view itemName = item.substr(0, equals);
        if (equals != std::string_view::npos && isSensitiveApiName(itemName) &&
            equals + 1 < item.size()) {
            out.append(itemName);
            out.append("=<redacted>");
        } else {
            out.append(item);
        }
        start = end + 1;
    }
    if (fragment != std::string_view::npos) {
        out.append(url.substr(fragment));
    }
    return out;
}

}  // namespace qox::api
