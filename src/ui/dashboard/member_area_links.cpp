/*
 * Builds member-area addresses that carry the user's identity in the query. The base is first
 * decorated with the application's items, then parsed, and the user's items and the extras are
 * appended in a fixed order.
 */
#include "ui/dashboard/member_area_links.h"

#include "core/md5_hex.h"
#include "core/url_components.h"
#include "ui/kit/alert.h"

#include <regex>

namespace qox::dashboard {

// A login method of "email" or "username" settles the question. With any other value, the login
// name must be remembered and contain a match for the e-mail pattern.
bool MemberAreaLinks::signsInByEmail() const {
    if (!user_) return false;
    const std::string method = user_->loginMethod();
    if (method == "email") return true;
    if (method == "username") return false;
    static const std::regex email(kit::Alert::emailPattern());
    return user_->rememberMe() && std::regex_search(user_->loginUsername().value_or(""), email);
}

std::string MemberAreaLinks::link(const std::string& base, const Items& extra,
                                  UsernameItem username) const {
    std::string url = base;
    if (queryItems_) {
        // If decoration fails, the plain base is kept and still receives the items below.
        if (auto decorated = queryItems_->appendingAppQueryItems(base)) url = decorated.value();
    }
    auto components = core::UrlComponents::parse(url);
    if (!components) return url;
    const std::string vpnUsername =
        user_ && username == UsernameItem::vpnUsername ? user_->vpnUsername() : std::string();
    // An empty name is passed as nullopt, so the item is still appended, but without a value.
    components.value().appendQueryItem(
        "sUsername",
        vpnUsername.empty() ? std::nullopt : std::optional<std::string_view>(vpnUsername));
    if (signsInByEmail()) {
        const std::string uuid = user_->uuid();
        components.value().appendQueryItem("uuid", uuid);
        components.value().appendQueryItem("token", core::md5Hex(uuid + salt_));
    }
    for (const auto& [name, value] : extra) components.value().appendQueryItem(name, value);
    return components.value().string();
}

}  // namespace qox::dashboard
