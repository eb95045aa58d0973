/*
 * Describes every API endpoint in one compile-time table: its name, path, host and token scope.
 * The enumerator's value is the row index, so lookups by endpoint read a row directly, while the
 * lookup from a path scans the rows. A static assertion ties the row order to the enumeration. The
 * small predicates at the end hold request rules that are not columns of the table.
 */
#include "api/endpoint.h"

namespace qox::api {

namespace {

// One row of the table. The views point at string literals, which live as long as the program, so
// path() and name() can return them without copying.
struct Entry {
    Endpoint endpoint;
    std::string_view name;
    std::string_view path;
    Host host;
    AccessTokenScope scope;
};

using enum Endpoint;
using H = Host;
using S = AccessTokenScope;

// A new endpoint needs a row at the position of its enumerator, and kEndpointCount has to match.
// Too many rows do not compile; a forgotten last row is filled with zeros, so its endpoint value 0
// differs from its index and the assertion below fails.
constexpr std::array<Entry, kEndpointCount> kTable = {{
    {Login, "Login", "/user/login/v3", H::DialerGateway, S::Authorization},
    {Password, "Password", "/vpn/account/password", H::FusionAuth, S::Authorization},
    {Profile, "Profile", "/user/profile/v3", H::DialerGateway, S::User},
    {SubmitTicket, "SubmitTicket", "/ticket/create", H::DialerGateway, S::None},
    {CheckSurvey, "CheckSurvey", "/deviceapi/getAppContent/v3", H::DialerGateway, S::Device},
    {EmailSignUp, "EmailSignUp", "/user/signup/v3", H::DialerGateway, S::Authorization},
    {VerifyEmail, "VerifyEmail", "/user/verifyemail/v3", H::DialerGateway, S::Authorization},
    {RegisterPushToken, "RegisterPushToken", "/push/register/v3", H::DialerGateway, S::User},
    {PushToken, "PushToken", "/user/device/token", H::DialerGateway, S::User},
    {RegisterSubscription, "RegisterSubscription", "/subscription/create", H::DialerGateway,
     S::Payment},
    {CheckDedicatedIPStatus, "CheckDedicatedIPStatus", "/status/dedicated/ip", H::FusionAuth,
     S::User},
    {KillDedicatedIPSession, "KillDedicatedIPSession", "/kill/session/dedicated/ip",
     H::DialerGateway, S::User},
    {CheckUpdateMac, "CheckUpdateMac", "/app/latest/version/mac", H::FusionAuth, S::Device},
    {CheckUpdateiOS, "CheckUpdateiOS", "/app/latest/version/ios", H::FusionAuth, S::Device},
    {ReferAFriend, "ReferAFriend", "/refer-a-friend/customer_id", H::DialerGateway, S::User},
    {StorePlans, "StorePlans", "/products/plans", H::DialerGateway, S::Payment},
    {RestoreSubscription, "RestoreSubscription", "/restore/purchase", H::DialerGateway, S::Payment},
    {PromoOfferSignature, "PromoOfferSignature", "/payment/appstoresignature/v3", H::DialerGateway,
     S::Payment},
    {UpdateClientEmail, "UpdateClientEmail", "/user/updateemail/v3", H::DialerGateway, S::User},
    {GetPublicIpAddress, "GetPublicIpAddress", "/user/ipaddress/v3", H::DialerGateway, S::User},
    {DedicatedIp, "DedicatedIp", "/user/dedicatedipdetail/v3", H::DialerGateway, S::User},
    {KillDedicatedSession, "KillDedicatedSession", "/user/killsession/v3", H::DialerGateway,
     S::User},
    {DesiredOutcome, "DesiredOutcome", "/user/setdesiredoutcome/v3", H::DialerGateway, S::User},
    {PortForwarding, "PortForwarding", "/user/portforwarding/v3", H::DialerGateway, S::User},
    {FirebaseToken, "FirebaseToken", "/user/firestoretoken/v3", H::DialerGateway, S::Authorization},
    {AccountStatus, "AccountStatus", "/user/accountstatus/v3", H::DialerGateway, S::Authorization},
    {OtherDevices, "OtherDevices", "/device/setupotherdevices/v3", H::DialerGateway, S::Device},
    {ReadNotification, "ReadNotification", "/notification/markread/v3", H::DialerGateway, S::User},
    {DeleteNotification, "DeleteNotification", "/notification/delete/v3", H::DialerGateway,
     S::User},
    {MigrateToEmail, "MigrateToEmail", "/user/migrateemail/v3", H::DialerGateway, S::Authorization},
    {MigrateToken, "MigrateToken", "/user/importtoken", H::DialerGateway, S::Authorization},
    {SourceLocation, "SourceLocation", "/ip2location", H::FusionAuth, S::None},
    {VerifyReceipt, "VerifyReceipt", "/verifyReceipt", H::AppleReceipt, S::None},
    {DownloadUpdateQA, "DownloadUpdateQA", "/mac-2.0/packages/QA/QoxVPN.pkg", H::S3, S::None},
    {DownloadUpdateAlpha, "DownloadUpdateAlpha", "/mac-2.0/packages/Alpha/QoxVPN.pkg", H::S3,
     S::None},
    {DownloadUpdateBeta, "DownloadUpdateBeta", "/mac-2.0/packages/Beta/QoxVPN.pkg", H::S3, S::None},
    {DownloadUpdate, "DownloadUpdate", "/macOS/QoxVPN.pkg", H::S3, S::None},
    {UserInfo, "UserInfo", "/oauth2/userinfo", H::FusionAuth, S::FAUser},
    {UserInfo1, "UserInfo1", "/user/profile", H::FusionAuth, S::None},
    {authToken, "authToken", "/auth/token", H::FusionAuth, S::None},
    {AppSignup, "AppSignup", "/app/signup", H::FusionAuth, S::Authorization},
    {ForgetPassword, "ForgetPassword", "/forget/password", H::FusionAuth, S::Authorization},
    {DownloadRemoteConfig, "DownloadRemoteConfig", "/mac-2.0/assets/v1/remoteconfig",
     H::RemoteConfiguration, S::None},
    {DownloadUpdateSignature, "DownloadUpdateSignature", "/macOS/QoxVPN.pkg.sig", H::S3, S::None},
}};

// Indexed by the value of AccessTokenScope, so the order must follow that enumeration. Keep it by
// hand: the assertion below covers only kTable.
constexpr std::array<std::string_view, 6> kScopeRaw = {"dialer-api/user",
                                                       "dialer-api/authorization",
                                                       "dialer-api/payment",
                                                       "dialer-api/device",
                                                       "user",
                                                       ""};

// The value is used as the index without a search, so it must be a declared enumerator. Password
// has the value 1 and gets the second row, "/vpn/account/password".
const Entry& entry(Endpoint endpoint) {
    return kTable[static_cast<std::size_t>(endpoint)];
}

// Compares each row's enumerator with its index. If the Login and Password rows changed places,
// row 0 would hold the value 1 and the result would be false.
constexpr bool tableInOrder() {
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        if (static_cast<std::size_t>(kTable[i].endpoint) != i) {
            return false;
        }
    }
    return true;
}
// Without this check a misplaced row would still compile, and entry() would quietly return another
// endpoint's path, host and scope.
static_assert(tableInOrder(), "the endpoint table follows the enumeration's order");

}  // namespace

std::string_view rawValue(AccessTokenScope scope) {
    return kScopeRaw[static_cast<std::size_t>(scope)];
}

// The reverse of rawValue. The whole text must match, including case: "user" finds index 4 and not
// "dialer-api/user" at index 0. Unknown text gives none.
std::optional<AccessTokenScope> accessTokenScope(std::string_view raw) {
    for (std::size_t i = 0; i < kScopeRaw.size(); ++i) {
        if (kScopeRaw[i] == raw) {
            return static_cast<AccessTokenScope>(i);
        }
    }
    return std::nullopt;
}

const std::array<Endpoint, kEndpointCount>& allEndpoints() {
    // Filled from the table on the first call, so the list cannot drift from it and has the
    // enumeration's order. Later calls return the same array.
    static const auto all = [] {
        std::array<Endpoint, kEndpointCount> out{};
        for (std::size_t i = 0; i < kTable.size(); ++i) {
            out[i] = kTable[i].endpoint;
        }
        return out;
    }();
    return all;
}

std::string_view path(Endpoint endpoint) {
    return entry(endpoint).path;
}

std::string_view name(Endpoint endpoint) {
    return entry(endpoint).name;
}

Host host(Endpoint endpoint) {
    return entry(endpoint).host;
}

// The scope belongs to the endpoint and does not follow from the host: on FusionAuth alone,
// Password uses Authorization, CheckDedicatedIPStatus User, UserInfo FAUser and SourceLocation
// None.
AccessTokenScope tokenScope(Endpoint endpoint) {
    return entry(endpoint).scope;
}

// Expects the path exactly as the table has it, without host or query: "/user/login/v3" finds
// Login, "/user/login/v3?x=1" finds none. The paths are all different now; if two rows shared one,
// the earlier row would win.
std::optional<Endpoint> endpoint(std::string_view path) {
    for (const auto& e : kTable) {
        if (e.path == path) {
            return e.endpoint;
        }
    }
    return std::nullopt;
}

// The answer does not come from the path: RegisterSubscription has "/subscription/create" and
// still gives false.
bool createsOnServer(Endpoint endpoint) {
    return endpoint == Endpoint::SubmitTicket;
}

// The receipt, S3 and remote configuration hosts give false, and so will a newly added host until
// it is named here.
bool carriesCommonParameters(Host host) {
    return host == Host::DialerGateway || host == Host::FusionAuth;
}

// Decided per endpoint because the host is not enough: authToken gives false while the other
// FusionAuth endpoints give true.
bool usesPathPrefix(Endpoint endpoint) {
    return endpoint != Endpoint::authToken && endpoint != Endpoint::VerifyReceipt;
}

}  // namespace qox::api
