/*
 * Keeps customers, pending sign-in codes, custom tokens, token lifetimes, update settings and
 * support tickets in memory, all behind one mutex. Lookups return copies made under the lock, so a
 * caller's copy does not follow later changes, and edits go back through putUser() or
 * updateUser(). A sign-in takes two calls: issueAuthorizationCode() checks the password and stores
 * a code, and redeemAuthorizationCode() removes it and returns the login. The mutex is not
 * recursive, so the clock and the updateUser() callback, which run while it is held, must not call
 * back into the object.
 */
#include "provider/account_state.h"

#include "core/pkce.h"

#include "provider/provider_secrets.h"
#include "provider/token_issuer.h"

namespace qox::provider {

AccountState::AccountState(Clock clock) : clock_(std::move(clock)) {
    // Calling an empty std::function throws std::bad_function_call; filling it in here lets the
    // code functions call clock_ without a test.
    if (!clock_) {
        clock_ = [] { return std::chrono::system_clock::now(); };
    }
}

// Builds the whole customer first and stores it with one putUser(). A second call therefore
// replaces the demo account, undoing changes made to it and giving it a new legacy token.
void AccountState::seedDemo(const std::string& password, const std::string& vpnPassword) {
    AccountUser user;
    user.login = kDemoLogin;
    user.password = password;
    user.clientId = 4242;
    user.uuid = "5f2c9a4e-0d1b-4c7e-9a51-3e8f6b2d7c10";
    user.customerId = "cus-4242";
    user.clientName = "Demo User";
    user.phoneNumber = "+1 555 0100";
    // The VPN password is only ever handed out encrypted.
    VpnAccount vpn;
    vpn.username = "qoxdemo1";
    vpn.password = vpnPassword.empty() ? randomHex(8) : vpnPassword;
    user.vpnAccounts.push_back(std::move(vpn));
    user.addons = {Addon{"Dedicated IP", "2030-01-01", "active", "dedicated_ip"},
                   Addon{"Port Forwarding", "2030-01-01", "active", "port_forwarding"}};
    user.dedicatedIp = DedicatedIp{"203.0.113.42",
                                   "de-ded-1.qox.test",
                                   "DE",
                                   {{"de-ded-1.qox.test", "udp", "openvpn", "1194"},
                                    {"de-ded-1.qox.test", "wireguard", "wireguard", "51820"}}};
    // An engaged optional with default settings means the add-on is there; left unset, the
    // port-forwarding route would answer 404.
    user.portForwarding = PortForwarding{};
    user.referralLink = "https://qox.test/r/demo4242";
    user.referId = "demo4242";
    user.legacyApiToken = randomHex(16);
    putUser(std::move(user));
}

void AccountState::putUser(AccountUser user) {
    std::lock_guard lock(mutex_);
    // The key is copied out first, so nothing reads `user` once it has been moved from.
    auto login = user.login;
    users_[login] = std::move(user);
}

std::optional<AccountUser> AccountState::userByLogin(const std::string& login) const {
    std::lock_guard lock(mutex_);
    if (auto it = users_.find(login); it != users_.end()) {
        return it->second;
    }
    return std::nullopt;
}

// Scans customers in login order, since the map is keyed by login. If two customers hold the same
// VPN user name, the one whose login sorts first is returned.
std::optional<AccountUser> AccountState::userByVpnUsername(const std::string& vpnUsername) const {
    std::lock_guard lock(mutex_);
    for (const auto& [login, user] : users_) {
        for (const auto& account : user.vpnAccounts) {
            if (account.username == vpnUsername) {
                return user;
            }
        }
    }
    return std::nullopt;
}

std::optional<AccountUser> AccountState::userByUuid(const std::string& uuid) const {
    // A user's uuid is empty by default, so an empty search would otherwise match the first
    // customer without one.
    if (uuid.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    for (const auto& [login, user] : users_) {
        if (user.uuid == uuid) return user;
    }
    return std::nullopt;
}

// Runs `change` on the stored record with the lock held, which makes a read and a write inside it
// one step for other threads. For an unknown login `change` is not called.
bool AccountState::updateUser(const std::string& login,
                              const std::function<void(AccountUser&)>& change) {
    std::lock_guard lock(mutex_);
    auto it = users_.find(login);
    if (it == users_.end()) {
        return false;
    }
    change(it->second);
    it->second.login = login;  // the key must keep matching
    return true;
}

std::optional<std::string> AccountState::issueAuthorizationCode(const std::string& login,
                                                                const std::string& password,
                                                                const std::string& clientId,
                                                                const std::string& redirectUri,
                                                                const std::string& codeChallenge) {
    std::lock_guard lock(mutex_);
    auto it = users_.find(login);
    if (it == users_.end() || password.empty() || it->second.password != password ||
        clientId.empty() || codeChallenge.empty()) {
        return std::nullopt;
    }
    // One reading of the clock serves both the clean-up and the new expiry.
    const auto now = clock_();
    // Forget codes nobody redeemed, so abandoned sign-ins do not pile up.
    std::erase_if(codes_, [&](const auto& entry) { return entry.second.expiresAt <= now; });
    std::string code = "ac-" + randomHex(20);
    codes_[code] =
        PendingCode{login, clientId, redirectUri, codeChallenge, now + kAuthorizationCodeLifetime};
    return code;
}

std::optional<std::string> AccountState::redeemAuthorizationCode(const std::string& code,
                                                                 const std::string& clientId,
                                                                 const std::string& redirectUri,
                                                                 const std::string& codeVerifier) {
    // The lock covers both finding and erasing, so two threads redeeming the same code cannot both
    // succeed.
    std::lock_guard lock(mutex_);
    auto it = codes_.find(code);
    if (it == codes_.end()) {
        return std::nullopt;
    }
    // Spent even when refused: a code is good for one attempt only.
    const PendingCode pending = it->second;
    // The entry was copied just before because erasing it invalidates `it`, and the checks below
    // still need its values.
    codes_.erase(it);
    // The end of the lifetime is exclusive: a code issued at 12:00:00 works until just before
    // 12:05:00 and is refused at 12:05:00, the same limit the clean-up uses.
    if (clock_() >= pending.expiresAt) {
        return std::nullopt;
    }
    // The exchange must name the redirect the code was sent to, so a code intercepted on
    // the way cannot be spent for another client.
    if (redirectUri != pending.redirectUri) {
        return std::nullopt;
    }
    // Nor by a client other than the one whose authorize request it answers.
    if (clientId != pending.clientId) {
        return std::nullopt;
    }
    // Only the client that started the sign-in knows the verifier behind the challenge.
    if (codeVerifier.empty() || core::s256CodeChallenge(codeVerifier) != pending.codeChallenge) {
        return std::nullopt;
    }
    return pending.login;
}

std::string AccountState::issueCustomToken(const std::string& login) {
    std::string token = "ct-" + randomHex(24);
    std::lock_guard lock(mutex_);
    customTokens_[token] = login;
    return token;
}

// Looking a token up does not spend it: unlike an authorization code, it gives the same login
// again on the next call.
std::optional<std::string> AccountState::loginOfCustomToken(const std::string& token) const {
    std::lock_guard lock(mutex_);
    if (auto it = customTokens_.find(token); it != customTokens_.end()) {
        return it->second;
    }
    return std::nullopt;
}

std::chrono::seconds AccountState::accessTokenLifetime() const {
    std::lock_guard lock(mutex_);
    return accessLifetime_;
}

std::chrono::seconds AccountState::refreshTokenLifetime() const {
    std::lock_guard lock(mutex_);
    return refreshLifetime_;
}

// The token import route reads these values when it issues a pair, so a change counts from the
// next pair on.
void AccountState::setTokenLifetimes(std::chrono::seconds access, std::chrono::seconds refresh) {
    std::lock_guard lock(mutex_);
    accessLifetime_ = access;
    refreshLifetime_ = refresh;
}

UpdateInfo AccountState::update() const {
    std::lock_guard lock(mutex_);
    return update_;
}

void AccountState::setUpdate(UpdateInfo update) {
    std::lock_guard lock(mutex_);
    update_ = std::move(update);
}

SupportTicket AccountState::addTicket(nlohmann::json request) {
    std::lock_guard lock(mutex_);
    // The counter is read and advanced under the lock, so ids do not repeat. The first ticket gets
    // id 70001 and tid "QOX-70001", the next 70002; tid is filled in afterwards because it is
    // built from the id.
    SupportTicket ticket{nextTicketId_++, {}, std::move(request)};
    ticket.tid = "QOX-" + std::to_string(ticket.id);
    tickets_.push_back(ticket);
    return ticket;
}

std::vector<SupportTicket> AccountState::tickets() const {
    std::lock_guard lock(mutex_);
    return tickets_;
}

}  // namespace qox::provider
