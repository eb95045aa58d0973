#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qox::api {

// The back end an endpoint belongs to: it fixes the URL host, whether the common parameters go
// along and how the reply is decoded (envelope for DialerGateway, the bare record otherwise).
enum class Host { DialerGateway, S3, RemoteConfiguration, FusionAuth, AppleReceipt };

// Which stored API token a request's interceptor refreshes; the raw text ends its keychain key.
enum class AccessTokenScope { User, Authorization, Payment, Device, FAUser, None };

std::string_view rawValue(AccessTokenScope scope);
std::optional<AccessTokenScope> accessTokenScope(std::string_view rawValue);

// Every account-API call and storage file the application names. Case names are kept as the
// service's client calls them (authToken, CheckUpdateiOS, UserInfo1 included).
enum class Endpoint {
    Login,
    Password,
    Profile,
    SubmitTicket,
    CheckSurvey,
    EmailSignUp,
    VerifyEmail,
    RegisterPushToken,
    PushToken,
    RegisterSubscription,
    CheckDedicatedIPStatus,
    KillDedicatedIPSession,
    CheckUpdateMac,
    CheckUpdateiOS,
    ReferAFriend,
    StorePlans,
    RestoreSubscription,
    PromoOfferSignature,
    UpdateClientEmail,
    GetPublicIpAddress,
    DedicatedIp,
    KillDedicatedSession,
    DesiredOutcome,
    PortForwarding,
    FirebaseToken,
    AccountStatus,
    OtherDevices,
    ReadNotification,
    DeleteNotification,
    MigrateToEmail,
    MigrateToken,
    SourceLocation,
    VerifyReceipt,
    DownloadUpdateQA,
    DownloadUpdateAlpha,
    DownloadUpdateBeta,
    DownloadUpdate,
    UserInfo,
    UserInfo1,
    authToken,
    AppSignup,
    ForgetPassword,
    DownloadRemoteConfig,
    // The update package's detached signature, beside it on the same host.
    DownloadUpdateSignature,
};

inline constexpr std::size_t kEndpointCount = 44;

const std::array<Endpoint, kEndpointCount>& allEndpoints();

std::string_view path(Endpoint endpoint);
std::string_view name(Endpoint endpoint);
Host host(Endpoint endpoint);
AccessTokenScope tokenScope(Endpoint endpoint);
// The case whose path equals `path` exactly (case-sensitive), or none.
std::optional<Endpoint> endpoint(std::string_view path);

// DialerGateway and FusionAuth requests carry the six common parameters.
bool carriesCommonParameters(Host host);
// A request that creates something on the server (a support ticket, a rating): never sent a
// second time on its own, since a lost answer may hide one that was made.
bool createsOnServer(Endpoint endpoint);
// Every path but the code exchange and the receipt check goes under the service prefix.
bool usesPathPrefix(Endpoint endpoint);

inline constexpr std::string_view kPathPrefix = "/QoxVPN";

}  // namespace qox::api
