#pragma once

#include "account/login_api_response.h"
#include "core/app_preferences.h"
#include "core/event_tracker.h"
#include "core/preserved_preferences.h"
#include "core/user.h"
#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qox::support {

// The account check after a failed connection attempt and the two troubleshooting events.
class TroubleshootModel {
  public:
    enum class AccountState { active, invalid, expired, disabled };
    // The "result" of a check, by state of the account.
    enum class Result { expired, disabled, invalid, switchAdvice };
    // The "solution" the user picked.
    enum class Solution {
        switchLocation,
        switchProtocol,
        logout,
        renew,
        contactLiveChat,
        contactSupport,
        cancel
    };
    static std::string rawValue(Result result);
    static std::string rawValue(Solution solution);

    using LoginReply = qox::Result<account::LoginAPIResponseModel>;
    // Sends the login request with these parameters; completes once, on the main queue.
    using AccountCheck =
        std::function<void(nlohmann::json parameters, std::function<void(LoginReply)> done)>;

    struct Services {
        std::shared_ptr<core::AppPreferences> appPreference;
        std::shared_ptr<core::PreservedPreferences> preservedPreference;
        std::shared_ptr<core::EventTracker> eventTracker;
        std::shared_ptr<core::User> user;
        AccountCheck accountCheck;
    };

    explicit TroubleshootModel(Services services);

    // The reply's state: 1002 and 1003 say the credentials are invalid, any other failure
    // leaves the account as active; of a reply only the first VPN account counts.
    static AccountState accountState(const LoginReply& reply);

    // Checks the stored VPN account; never reports an error.
    void checkAccountStatus(std::function<void(AccountState)> completion);
    void trackResult(Result result);
    void trackSolution(Solution solution);

    // The failed attempt's properties, copied before each check.
    std::optional<nlohmann::json> utcProperties;

    const Services& services() const { return services_; }

  private:
    void track(core::EventTracker::Event event, const char* key, const std::string& value);
    Services services_;
};

}  // namespace qox::support
