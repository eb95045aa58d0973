#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qox::provider {

// One VPN account of a login: the credentials the tunnel uses.
struct VpnAccount {
    std::string username;
    std::string password;
    std::string status = "active";  // "active", "expired", "disabled", ...
    std::string billingCycle = "Annually";
    std::string paymentGateway = "Credit Card";
    std::string expiryDate = "2030-01-01";
    std::string expiryReason;
    std::string billingId = "1001";
    // An account not yet moved to e-mail sign-in is refused its VPN password until it migrates.
    bool migratedToEmail = true;
};

struct Addon {
    std::string title;
    std::string expiry;
    std::string status = "active";
    std::string slug;
};

struct DedicatedIpHost {
    std::string dns;
    std::string protocol;
    std::string serverType;
    std::string portNumber;
};

struct DedicatedIp {
    std::string ip;
    std::string host;
    std::string countryIso;  // upper case, e.g. "DE"
    std::vector<DedicatedIpHost> hosts;
    bool sessionActive = false;  // in use by a VPN session somewhere
};

struct PortForwarding {
    bool openAllPorts = false;
    bool blockAllPorts = false;
    bool blockAllPortsExcept = true;
    std::string ports = "8080, 25565";
    std::string status = "active";  // "active", "disabled" or "expired"
    std::string expiryDate = "2030-01-01";
};

// A customer of the service: the sign-in login and everything the account API tells about it.
struct AccountUser {
    std::string login;  // the sign-in e-mail address; the bearer tokens' subject
    std::string password;
    long long clientId = 0;
    std::string uuid;
    std::string customerId;
    std::string clientName;
    std::string phoneNumber;
    std::string signupDate = "2024-01-15";
    std::string billingCycle = "Annually";
    std::string expiryDate = "2030-01-01";
    std::string status = "active";
    std::string clientType = "paid";
    std::string billingPlan = "1 Year";
    nlohmann::json paymentGateway = {{"name", "Credit Card"},
                                     {"recurring_gateway", 1},
                                     {"auto_recurring", 1},
                                     {"sku", "qoxvpn.annual"}};
    std::vector<VpnAccount> vpnAccounts;
    std::vector<Addon> addons;
    std::optional<DedicatedIp> dedicatedIp;
    std::optional<PortForwarding> portForwarding;
    std::string referralLink;
    std::string referId;
    // The per-scope API token of a login not yet migrated; exchanged once for new tokens.
    std::string legacyApiToken;
};

// What the update check announces and the package download serves.
struct UpdateInfo {
    std::string version = "0.1.0";
    // Empty: the provider's own page, "<base>/release-notes".
    std::string releaseNoteUrl;
    // Sent as the download's suggested file name, unchecked, so clients can be tested against
    // hostile names. Empty: "qoxvpn_<version>_amd64.deb".
    std::string packageFileName;
    std::size_t packageSize = 256 * 1024;
    // What "/macOS/QoxVPN.pkg.sig" holds: "valid" (by the deployment's authority), "foreign"
    // (by another authority), "tampered" (the package's bytes change after signing) or
    // "missing" (404).
    std::string signature = "valid";
    // Whether the update check names the package ("app_binary_url").
    bool sendBinaryUrl = true;
};

struct SupportTicket {
    long long id = 0;
    std::string tid;
    nlohmann::json request;  // the JSON body as received
};

// The accounts the stand-in account API serves, kept in memory for one run. Thread-safe: the
// routes run on the server's threads and tests read and change it from their own.
class AccountState {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::chrono::minutes kAuthorizationCodeLifetime{5};

    // Without a clock the system clock is used; pass the token issuer's so both agree.
    explicit AccountState(Clock clock = {});

    // The seeded account scripts/run signs in with: login "demo@qox.test" and the given
    // password, one active VPN account with the given VPN password (a random one when empty),
    // a dedicated IP and the port-forwarding add-on.
    static constexpr const char* kDemoLogin = "demo@qox.test";
    void seedDemo(const std::string& password, const std::string& vpnPassword = {});

    // Adds or replaces the user of that login.
    void putUser(AccountUser user);
    std::optional<AccountUser> userByLogin(const std::string& login) const;
    std::optional<AccountUser> userByVpnUsername(const std::string& vpnUsername) const;
    // The customer the identifier names; none for an empty one.
    std::optional<AccountUser> userByUuid(const std::string& uuid) const;
    // Changes a stored user in place; false when the login is unknown.
    bool updateUser(const std::string& login, const std::function<void(AccountUser&)>& change);

    // Checks the sign-in credentials and hands out a one-time code bound to the authorize
    // request's client id, redirect URI and S256 code challenge (client id and challenge are
    // required: without them, no code).
    std::optional<std::string> issueAuthorizationCode(const std::string& login,
                                                      const std::string& password,
                                                      const std::string& clientId,
                                                      const std::string& redirectUri,
                                                      const std::string& codeChallenge);
    // The login of a valid, unused code, which is spent by this call. A code is refused when
    // it expired, when clientId or redirectUri differ from those it was issued for, or when
    // the verifier's S256 challenge is not the one the code is bound to.
    std::optional<std::string> redeemAuthorizationCode(const std::string& code,
                                                       const std::string& clientId,
                                                       const std::string& redirectUri,
                                                       const std::string& codeVerifier);

    // A custom token for the identity service, remembered so its sign-in can tell it is ours.
    std::string issueCustomToken(const std::string& login);
    // The login a custom token was issued for; none for a token this server never issued.
    std::optional<std::string> loginOfCustomToken(const std::string& token) const;

    // How long the tokens handed out by the sign-in, the refresh and the migration live.
    std::chrono::seconds accessTokenLifetime() const;
    std::chrono::seconds refreshTokenLifetime() const;
    void setTokenLifetimes(std::chrono::seconds access, std::chrono::seconds refresh);

    UpdateInfo update() const;
    void setUpdate(UpdateInfo update);

    SupportTicket addTicket(nlohmann::json request);
    std::vector<SupportTicket> tickets() const;

  private:
    struct PendingCode {
        std::string login;
        std::string clientId;
        std::string redirectUri;
        std::string codeChallenge;
        std::chrono::system_clock::time_point expiresAt;
    };

    Clock clock_;
    mutable std::mutex mutex_;
    std::map<std::string, AccountUser> users_;  // by login
    std::map<std::string, PendingCode> codes_;
    std::map<std::string, std::string> customTokens_;  // token -> login
    std::chrono::seconds accessLifetime_{std::chrono::hours(1)};
    std::chrono::seconds refreshLifetime_{std::chrono::hours(24 * 30)};
    UpdateInfo update_;
    std::vector<SupportTicket> tickets_;
    long long nextTicketId_ = 70001;
};

}  // namespace qox::provider
