/*
 * Turns the reply to a login request for the stored VPN account into one of four account states,
 * and reports troubleshooting results and solutions as tracking events. checkAccountStatus() sends
 * the request and passes the reply through accountState() to the caller. trackResult() and
 * trackSolution() meet in track(), which adds one string to a copy of the failed attempt's
 * properties.
 */
#include "ui/support/troubleshoot_model.h"

namespace qox::support {

std::string TroubleshootModel::rawValue(Result result) {
    switch (result) {
        case Result::expired:
            return "expired";
        case Result::disabled:
            return "disabled";
        case Result::invalid:
            return "invalid";
        case Result::switchAdvice:
            return "switch";
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new enumerator lacks its string.
    return {};
}

std::string TroubleshootModel::rawValue(Solution solution) {
    switch (solution) {
        case Solution::switchLocation:
            return "switch location";
        case Solution::switchProtocol:
            return "switch protocol";
        case Solution::logout:
            return "logout";
        case Solution::renew:
            return "renew";
        case Solution::contactLiveChat:
            return "contact livechat";
        case Solution::contactSupport:
            return "contact support";
        case Solution::cancel:
            return "cancel";
    }
    return {};
}

TroubleshootModel::TroubleshootModel(Services services) : services_(std::move(services)) {}

TroubleshootModel::AccountState TroubleshootModel::accountState(const LoginReply& reply) {
    if (!reply) {
        const long code = reply.error().code;
        // A failure with code 1002 gives invalid, while one with code 500 gives active, so an
        // outage is not shown as a fault of the account.
        return code == 1002 || code == 1003 ? AccountState::invalid : AccountState::active;
    }
    const auto& usernames = reply.value().usernames;
    // A successful reply that lists no account has nothing to connect with and counts as invalid;
    // this also guards front() below.
    if (usernames.empty()) return AccountState::invalid;
    using Status = core::User::Status;
    switch (usernames.front().status) {
        case Status::Active:
            return AccountState::active;
        // An expired account is only shown as such: it keeps its password.
        case Status::Expired:
            return AccountState::expired;
        case Status::Disabled:
            return AccountState::disabled;
        default:
            return AccountState::invalid;
    }
}

// Without a user, or without a stored password, empty strings are sent in their place. The request
// still goes out, so the completion depends on a reply in those cases too.
void TroubleshootModel::checkAccountStatus(std::function<void(AccountState)> completion) {
    const std::string username = services_.user ? services_.user->vpnUsername() : std::string();
    const std::string password =
        services_.user ? services_.user->vpnPassword().value_or("") : std::string();
    services_.accountCheck({{"username", username}, {"password", password}},
                           [completion = std::move(completion)](LoginReply reply) {
                               completion(accountState(reply));
                           });
}

void TroubleshootModel::track(core::EventTracker::Event event, const char* key,
                              const std::string& value) {
    // A copy is taken, so the stored properties do not pick up the added key. Anything but a JSON
    // object is replaced by an empty one, because indexing an array or a string by key throws.
    nlohmann::json properties =
        utcProperties && utcProperties->is_object() ? *utcProperties : nlohmann::json::object();
    properties[key] = value;
    services_.eventTracker->track(event, properties);
}

void TroubleshootModel::trackResult(Result result) {
    track(core::EventTracker::Event::appCompleteTroubleshoot, "result", rawValue(result));
}

void TroubleshootModel::trackSolution(Solution solution) {
    track(core::EventTracker::Event::appClickCtaTroubleshoot, "solution", rawValue(solution));
}

}  // namespace qox::support
