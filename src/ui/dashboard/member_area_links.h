#pragma once

#include "core/app_query_items.h"
#include "core/user.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qox::dashboard {

// Member-area pages opened with the user already identified: the application's items,
// "sUsername", then for e-mail sign-ins "uuid" and "token" (md5 of the uuid and the link
// salt), then the caller's extra items.
class MemberAreaLinks {
  public:
    using Items = std::vector<std::pair<std::string, std::string>>;

    MemberAreaLinks(std::shared_ptr<core::User> user,
                    std::shared_ptr<const core::AppQueryItems> queryItems, std::string linkSalt)
        : user_(std::move(user)), queryItems_(std::move(queryItems)), salt_(std::move(linkSalt)) {}

    // Whether "sUsername" names the VPN user or stands alone (the renewal page's form).
    enum class UsernameItem { vpnUsername, bare };

    // Never fails: an address that cannot be decorated or parsed comes back as far as it got.
    std::string link(const std::string& base, const Items& extra = {},
                     UsernameItem username = UsernameItem::vpnUsername) const;
    bool signsInByEmail() const;

  private:
    std::shared_ptr<core::User> user_;
    std::shared_ptr<const core::AppQueryItems> queryItems_;
    std::string salt_;
};

}  // namespace qox::dashboard
