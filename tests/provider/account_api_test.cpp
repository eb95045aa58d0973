/*
 * Starts a real provider server inside the test process and drives its account API over HTTPS,
 * checking statuses, record shapes and side effects. The fixture builds the server, hangs an
 * account state on the server's clock, seeds a demo user, registers the routes and then starts
 * listening. Tests send requests through get and post, and reach into the account state directly
 * to issue codes, flip account fields or confirm what a request left behind. Signing in means
 * trading an authorization code and its verifier for an encrypted token set, whose access token
 * then goes into the headers of later requests. Time stands still unless a test advances it, so
 * expiry is checked without waiting.
 */
#include "provider/account_api.h"

#include "client_decryption.h"
#include "core/md5_hex.h"
#include "core/package_signature.h"
#include "core/pkce.h"
#include "provider/provider_server.h"
#include "provider_key.h"
#include "verified_client.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace qox::provider {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The authorize request, the issued code and the token exchange all have to name this same
// address; an exchange that names another one is answered 401.
constexpr const char* kRedirect = "b2bqoxvpn://signin.qox.test/callback";
// SetUp seeds the demo user with this password, so the login form, the directly issued codes and
// the seeded state agree on it.
constexpr const char* kDemoPassword = "demo-pass-1";
// Thirty-two lowercase hex digits, the shape of an MD5 digest. Protected routes look at this
// header besides the bearer token: leaving it out or sending "NOT-A-DIGEST" gives 403.
constexpr const char* kDeviceToken = "0123456789abcdef0123456789abcdef";
// The secret half of the PKCE pair. Authorize requests and issued codes carry its S256 hash, while
// the exchange sends this text itself, so the server can hash it and compare.
constexpr const char* kVerifier = "verifier-0123456789-0123456789-0123456789";

using testing::aesGcmDecrypt;
using testing::rsaDecrypt;

// The two strings are copies of "oem-at" and "oem-rt" from the set; the whole set is kept for
// tests that look at its other members, such as the customer id and the expiry numbers.
struct Tokens {
    std::string access;
    std::string refresh;
    json set;  // the decrypted token set
};

// GoogleTest makes a new fixture object for each test, so spent codes, seeded users, changed
// update settings and an advanced clock do not leak from one test into the next.
class AccountApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, which is why it gets the writable
        // buffer of a std::string; afterwards the string holds the name of the directory that was
        // created.
        std::string pattern = (fs::temp_directory_path() / "qox-account-api-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ProviderOptions options;
        options.stateDir = (dir_ / "state").string();
        options.rsaKeyFile = qox::testing::sharedProviderKeyFile();
        // The base is 24 * 365 * 50 = 438000 hours, or 18250 days, after the epoch: a fixed moment
        // in December 2019. The closure holds its own shared pointer to the offset, so the counter
        // lives as long as the server can still ask for the time.
        options.clock = [offset = offset_] {
            return std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)) +
                   std::chrono::seconds(offset->load());
        };
        server_ = std::make_unique<ProviderServer>(options);
        // The state reads its time from the server, so account records and tokens age together
        // when a test advances the clock. The lambda goes through server_, which must therefore
        // exist whenever the state asks for the time.
        state_ = std::make_unique<AccountState>([this] { return server_->tokens().now(); });
        state_->seedDemo(kDemoPassword);
        // Access tokens last 600 seconds and refresh tokens 3600. The expiry test steps 601 and
        // 3601 seconds to land just past each limit, so a change here has to be carried over
        // there.
        state_->setTokenLifetimes(600s, 3600s);
        // The routes keep working on this state object, and they go in before start so that the
        // first request already finds them.
        registerAccountApi(*server_, *state_);
        auto started = server_->start();
        ASSERT_TRUE(started.ok()) << started.error().localizedDescription;
    }
    void TearDown() override {
        server_->stop();  // before the state the routes use goes away
        // The state goes before the server because its clock calls into the server.
        state_.reset();
        server_.reset();
        fs::remove_all(dir_);
    }

    // Steps add up: 601s followed by 3601s leaves the clock 4202 seconds past its base.
    void advance(std::chrono::seconds by) { *offset_ += by.count(); }
    // The same deployment settings a client would be given. Tests take the decryption keys, the
    // identity service address and the update signing authority from here instead of repeating
    // them.
    const json& config() const { return server_->deploymentConfig(); }
    // Returns a copy as of the call, so a later updateUser does not show in a value already held.
    // The demo login must be present, since the lookup result is dereferenced unchecked.
    AccountUser demo() const { return *state_->userByLogin(AccountState::kDemoLogin); }

    std::unique_ptr<httplib::SSLClient> client() const { return testing::verifiedClient(*server_); }

    // The three headers the client adds to API-host requests.
    static httplib::Headers apiHeaders(const std::string& accessToken) {
        return {{"Authorization", "Bearer " + accessToken}, {"Token", kDeviceToken}};
    }

    // A new client is made for each request and dies at the end of the statement, while the result
    // owns its response. Threads can therefore call this and post at the same time without sharing
    // a connection.
    httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) const {
        return client()->Get(path, headers);
    }
    httplib::Result post(const std::string& path, const json& body,
                         const httplib::Headers& headers = {}) const {
        return client()->Post(path, headers, body.dump(), "application/json");
    }

    // Reads a token reply the way the client does.
    static std::optional<Tokens> tokensFrom(const httplib::Result& result, const json& config) {
        // A failed connection, another status or a failed decryption all come back as an empty
        // optional, so callers need one check before they use the tokens.
        if (!result || result->status != 200) {
            return std::nullopt;
        }
        const json reply = json::parse(result->body);
        EXPECT_EQ(reply["header"]["response_code"], 200);
        // The envelope is plain JSON, but "code" in its body is AES-GCM ciphertext. The key and
        // the IV come from the deployment settings, and the plaintext is a second JSON document
        // with the tokens.
        auto plain = aesGcmDecrypt(config.at("aes_gcm_key_hex"), config.at("aes_gcm_iv_hex"),
                                   reply["body"]["code"].get<std::string>());
        if (!plain) {
            return std::nullopt;
        }
        json set = json::parse(*plain);
        return Tokens{set["oem-at"], set["oem-rt"], set};
    }

    // Skips the login page by asking the state for a code, then exchanges it over HTTP as the app
    // does. The client id, the redirect and the challenge given here must match the members posted
    // below, or the exchange is refused.
    Tokens signIn() {
        auto code = state_->issueAuthorizationCode(AccountState::kDemoLogin, kDemoPassword, "apps",
                                                   kRedirect, core::s256CodeChallenge(kVerifier));
        // ASSERT_TRUE needs a function returning void, so failures are recorded with EXPECT_TRUE
        // and the function goes on, ending with empty tokens if the exchange failed.
        EXPECT_TRUE(code);
        auto tokens = tokensFrom(post("/auth/token", {{"authorization_code", code.value_or("")},
                                                      {"realm", "QoxVPN"},
                                                      {"client_id", "apps"},
                                                      {"redirect_uri", kRedirect},
                                                      {"code_verifier", kVerifier},
                                                      {"device_type", "mac"}}),
                                 config());
        EXPECT_TRUE(tokens);
        return tokens.value_or(Tokens{});
    }

    // A request that got no reply gives a null value, and indexing that yields more nulls, so the
    // comparison fails instead of crashing. Passing false turns off the parse exception: malformed
    // text becomes a discarded value.
    static json parse(const httplib::Result& result) {
        return result ? json::parse(result->body, nullptr, false) : json();
    }

    fs::path dir_;
    // Seconds past the fixed base time. It is atomic because the server's threads read it through
    // the clock while the test thread advances it.
    std::shared_ptr<std::atomic<std::int64_t>> offset_ =
        std::make_shared<std::atomic<std::int64_t>>(0);
    // Declared before state_, so that destruction in reverse order would also take the state down
    // first.
    std::unique_ptr<ProviderServer> server_;
    std::unique_ptr<AccountState> state_;
};

// Walks the browser's path in order: open the page, post a wrong and then a right password, read
// the app address from the final page, and exchange the code found there. The later steps reuse
// that spent code, so their place after the first exchange matters.
TEST_F(AccountApiTest, SignInPageHandsTheAppACodeThatBuysEncryptedTokensOnce) {
    // The app's authorize URL: unencoded redirect, unfilled locale markers, its own items.
    auto page = get(std::string("/realms/QoxVPN/protocol/openid-connect/auth?client_id=apps&"
                                "response_type=code&redirect_uri=") +
                    kRedirect +
                    "&mode=dark&kc_locale=%@&ui_locales=%@&platform=mac&locale=en&state=s%2F1&"
                    "code_challenge=" +
                    core::s256CodeChallenge(kVerifier) + "&code_challenge_method=S256");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<form"), std::string::npos);
    // The page has to carry the attempt in its form fields, since the later POST is all that
    // brings it back. The query's "s%2F1" must be decoded once, to "s/1", before it is written
    // into the field.
    EXPECT_NE(page->body.find("name=\"state\" value=\"s/1\""), std::string::npos);
    EXPECT_NE(page->body.find("name=\"code_challenge\" value=\"" +
                              core::s256CodeChallenge(kVerifier) + "\""),
              std::string::npos);
    auto foreign =
        get("/realms/QoxVPN/protocol/openid-connect/auth?response_type=code&redirect_uri=https://"
            "evil.test/callback");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 400);

    // Both submissions differ in the password alone. The state "s&1/" is chosen for its escaping:
    // "&" must be escaped in the HTML form, and both "&" and "/" in the address handed to the app.
    auto submit = [&](const std::string& password) {
        httplib::Params form{{"login", AccountState::kDemoLogin},
                             {"password", password},
                             {"client_id", "apps"},
                             {"redirect_uri", kRedirect},
                             {"state", "s&1/"},
                             {"code_challenge", core::s256CodeChallenge(kVerifier)}};
        return client()->Post("/realms/QoxVPN/protocol/openid-connect/auth", form);
    };
    // A wrong password leaves the user on the form, with its message and the same attempt.
    auto refused = submit("wrong");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 200);
    EXPECT_NE(refused->body.find("<form"), std::string::npos);
    EXPECT_NE(refused->body.find("<p role=\"alert\">Wrong e-mail address or password.</p>"),
              std::string::npos)
        << refused->body;
    // In the attribute "&" becomes "&amp;" and "/" stays as it is; an unescaped state would come
    // back altered, or break out of the field's markup.
    EXPECT_NE(refused->body.find("name=\"state\" value=\"s&amp;1/\""), std::string::npos);
    auto accepted = submit(kDemoPassword);
    ASSERT_TRUE(accepted);
    // The browser is left on a page that says the sign-in is done, not on the form and its
    // earlier error, and goes on to the app's address.
    ASSERT_EQ(accepted->status, 200);
    EXPECT_NE(accepted->body.find("Sign-in complete"), std::string::npos) << accepted->body;
    EXPECT_EQ(accepted->body.find("<form"), std::string::npos);
    EXPECT_EQ(accepted->body.find("Wrong e-mail"), std::string::npos);
    const std::string location = signInCompleteAddress(accepted->body);
    // The state, percent-encoded, comes back before the code.
    const std::string prefix = std::string(kRedirect) + "?state=s%261%2F&code=";
    // rfind with position 0 can match at the very start alone, so it returns 0 for a location that
    // begins with the prefix and npos for one that does not.
    ASSERT_EQ(location.rfind(prefix, 0), 0u) << location;
    // All that follows "code=" is taken as the code with no decoding, so the code must stay the
    // last item of the address and consist of characters that need no percent-encoding.
    const std::string code = location.substr(prefix.size());

    // Kept in a variable because the identical request is sent again below to show that a code
    // works once.
    const json exchange = {{"authorization_code", code},
                           {"realm", "QoxVPN"},
                           {"client_id", "apps"},
                           {"redirect_uri", kRedirect},
                           {"code_verifier", kVerifier}};
    auto tokens = tokensFrom(post("/auth/token", exchange), config());
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->set["oem-type"], "Bearer");
    EXPECT_EQ(tokens->set["customer_id"], demo().customerId);
    EXPECT_TRUE(tokens->set["oem-ate"].is_number_integer());
    EXPECT_TRUE(tokens->set["oem-rte"].is_number_integer());
    // Uses the decrypted access token on a protected route, which shows that the token is accepted
    // and not just well formed.
    auto profile = get("/QoxVPN/user/profile", apiHeaders(tokens->access));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->status, 200);

    auto replayed = post("/auth/token", exchange);
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->status, 401);
    EXPECT_EQ(parse(replayed)["header"]["response_code"], 401);
    // The code sent here is already spent, yet the answer is 400 and not 401: missing members are
    // judged before the code is.
    auto malformed = post("/auth/token", {{"authorization_code", code}});
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->status, 400);

    // A code only buys tokens for the redirect it was sent to.
    auto other = state_->issueAuthorizationCode(AccountState::kDemoLogin, kDemoPassword, "apps",
                                                kRedirect, core::s256CodeChallenge(kVerifier));
    ASSERT_TRUE(other);
    // The code is fresh and the client id and verifier are right, so the differing redirect is
    // what earns the 401.
    auto redirected = post("/auth/token", {{"authorization_code", *other},
                                           {"realm", "QoxVPN"},
                                           {"client_id", "apps"},
                                           {"redirect_uri", "b2bqoxvpn://evil.test/callback"},
                                           {"code_verifier", kVerifier}});
    ASSERT_TRUE(redirected);
    EXPECT_EQ(redirected->status, 401);
}

// The first half shows that no attempt starts without an S256 challenge, neither through the page
// nor directly in the state. The second half shows that a failed exchange uses the code up, so a
// verifier cannot be tried repeatedly against one code.
TEST_F(AccountApiTest, TheCodeIsBoundToItsS256ChallengeAndABadVerifierSpendsIt) {
    auto page = [&](const std::string& pkce) {
        return get(std::string("/realms/QoxVPN/protocol/openid-connect/auth?client_id=apps&"
                               "response_type=code&redirect_uri=") +
                   kRedirect + pkce);
    };
    // No challenge at all, a challenge with no method, and the "plain" method. PKCE reads an
    // absent method as "plain", so the second form must be refused like the third.
    for (const std::string& pkce :
         {std::string(), std::string("&code_challenge=abc"),
          std::string("&code_challenge=abc&code_challenge_method=plain")}) {
        auto refused = page(pkce);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << pkce;
    }
    // The state refuses an empty challenge by itself, so the rule holds for callers that do not
    // come through the page.
    EXPECT_FALSE(state_->issueAuthorizationCode(AccountState::kDemoLogin, kDemoPassword, "apps",
                                                kRedirect, ""));

    struct Case {
        const char* label;
        std::optional<std::string> verifier;
    };
    // Each case gets a newly issued code, because the first exchange of the previous case has
    // spent the earlier one.
    for (const Case& c : {Case{"missing", std::nullopt}, Case{"wrong", std::string("other")}}) {
        auto code = state_->issueAuthorizationCode(AccountState::kDemoLogin, kDemoPassword, "apps",
                                                   kRedirect, core::s256CodeChallenge(kVerifier));
        ASSERT_TRUE(code);
        json exchange = {{"authorization_code", *code},
                         {"realm", "QoxVPN"},
                         {"client_id", "apps"},
                         {"redirect_uri", kRedirect}};
        if (c.verifier) {
            exchange["code_verifier"] = *c.verifier;
        }
        auto refused = post("/auth/token", exchange);
        ASSERT_TRUE(refused) << c.label;
        EXPECT_EQ(refused->status, 401) << c.label;
        // Adds the right verifier in the "missing" case and replaces the bad one in the "wrong"
        // case. The request is now correct in all its members, so the second 401 comes from the
        // code having been spent by the first attempt.
        exchange["code_verifier"] = kVerifier;
        auto spent = post("/auth/token", exchange);
        ASSERT_TRUE(spent) << c.label;
        EXPECT_EQ(spent->status, 401) << c.label;
    }
}

TEST_F(AccountApiTest, TheCodeBuysTokensOnlyForTheClientIdOfItsAuthorizeRequest) {
    // The form carries the authorize request's client id to the code; no client id, no page.
    auto page = get(std::string("/realms/QoxVPN/protocol/openid-connect/auth?client_id=evil&"
                                "response_type=code&redirect_uri=") +
                    kRedirect + "&code_challenge=" + core::s256CodeChallenge(kVerifier) +
                    "&code_challenge_method=S256");
    ASSERT_TRUE(page);
    // The page takes the client id as the request gives it and copies it into the form. A mismatch
    // comes to light later, at the exchange, where the code's client id is compared with the one
    // posted.
    EXPECT_NE(page->body.find("name=\"client_id\" value=\"evil\""), std::string::npos);
    auto anonymous = get(std::string("/realms/QoxVPN/protocol/openid-connect/auth?response_type="
                                     "code&redirect_uri=") +
                         kRedirect + "&code_challenge=abc&code_challenge_method=S256");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 400);
    // The state also issues no code for an empty client id, so there is no code that belongs to
    // nobody.
    EXPECT_FALSE(state_->issueAuthorizationCode(AccountState::kDemoLogin, kDemoPassword, "",
                                                kRedirect, core::s256CodeChallenge(kVerifier)));

    // issuedTo is the client the code is made for and exchangeNames the one the exchange claims;
    // an empty optional leaves the member out of the request altogether.
    struct Case {
        const char* label;
        const char* issuedTo;
        std::optional<std::string> exchangeNames;
        int status;
    };
    // The first two rows test the mismatch in both directions. Leaving the client id out counts as
    // a mismatch, 401, and not as a malformed request. The last row differs from them in the
    // client id alone and gets 200, which shows the other members were right.
    for (const Case& c : {Case{"issued to another client", "evil", std::string("apps"), 401},
                          Case{"exchange names another client", "apps", std::string("evil"), 401},
                          Case{"exchange names no client", "apps", std::nullopt, 401},
                          Case{"same client", "apps", std::string("apps"), 200}}) {
        auto code =
            state_->issueAuthorizationCode(AccountState::kDemoLogin, kDemoPassword, c.issuedTo,
                                           kRedirect, core::s256CodeChallenge(kVerifier));
        ASSERT_TRUE(code) << c.label;
        json exchange = {{"authorization_code", *code},
                         {"realm", "QoxVPN"},
                         {"redirect_uri", kRedirect},
                         {"code_verifier", kVerifier}};
        if (c.exchangeNames) {
            exchange["client_id"] = *c.exchangeNames;
        }
        auto answer = post("/auth/token", exchange);
        ASSERT_TRUE(answer) << c.label;
        EXPECT_EQ(answer->status, c.status) << c.label;
    }
}

TEST_F(AccountApiTest, TheIdentityServiceSignsInOnlyWithCustomTokensItIssued) {
    const auto tokens = signIn();
    auto issued =
        post("/QoxVPN/user/firestoretoken/v3", {{"uuid", demo().uuid}}, apiHeaders(tokens.access));
    ASSERT_TRUE(issued);
    const std::string token = parse(issued)["body"]["token"];
    const std::string url = config().at("identity_service_url");
    // The configured address is absolute, while the test client is already bound to the server, so
    // just the part from "/identity/" on is used. An address without that part would make substr
    // throw.
    const std::string path = url.substr(url.find("/identity/"));

    auto accepted = post(path, {{"token", token}});
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 200);
    // The local id is the uuid the token was issued for, which ties the identity sign-in to the
    // account that asked for the token.
    EXPECT_EQ(parse(accepted)["localId"], demo().uuid);
    // A made-up token, an empty one and a body that is not even an object all get 401, so the
    // route must cope with a missing member without failing.
    for (const json& body : {json{{"token", "ct-forged"}}, json{{"token", ""}}, json::array()}) {
        auto refused = post(path, body);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 401) << body.dump();
    }
}

TEST_F(AccountApiTest, AddonPagesExistForKnownAddonsOnly) {
    // An empty add-on name is answered like an unknown one, with 404.
    for (const auto& [addon, status] :
         std::vector<std::pair<std::string, int>>{{"dedicated-ip", 200},
                                                  {"port-forwarding", 200},
                                                  {"password-manager", 404},
                                                  {"", 404}}) {
        auto page = get("/applinks/addon-details?addon=" + addon);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, status) << addon;
    }
}

TEST_F(AccountApiTest, SeededLoginsSignInAndHoldTheirVpnAccounts) {
    // The three accounts differ in their optional members: the first leaves out both "status" and
    // "migrated_to_email", the second sets a status, the third clears the migration flag. The seed
    // is valid with any of these left out.
    const json seed = {
        {"login", "three@qox.test"},
        {"password", "pw-3"},
        {"client_id", 77},
        {"vpn_accounts",
         {{{"username", "three-a"}, {"password", "a"}},
          {{"username", "three-b"}, {"password", "b"}, {"status", "expired"}},
          {{"username", "three-c"}, {"password", "c"}, {"migrated_to_email", false}}}}};
    auto seeded = post("/__control/accounts", seed);
    ASSERT_TRUE(seeded);
    ASSERT_EQ(seeded->status, 200);
    auto user = state_->userByLogin("three@qox.test");
    ASSERT_TRUE(user);
    // The size is asserted, not just expected, because the lines below index into the vector.
    ASSERT_EQ(user->vpnAccounts.size(), 3u);
    EXPECT_EQ(user->clientId, 77);
    EXPECT_EQ(user->vpnAccounts[1].status, "expired");
    EXPECT_FALSE(user->vpnAccounts[2].migratedToEmail);
    // Getting a code with the seeded password shows that the new login can sign in and was not
    // merely stored.
    EXPECT_TRUE(state_->issueAuthorizationCode("three@qox.test", "pw-3", "apps", kRedirect,
                                               core::s256CodeChallenge(kVerifier)));

    // The accounts are missing, an account lacks its password, and the body is not an object. All
    // three are refused with 400.
    for (const json& bad :
         {json{{"login", "x@qox.test"}, {"password", "p"}},
          json{{"login", "x@qox.test"}, {"password", "p"}, {"vpn_accounts", {{{"username", "x"}}}}},
          json::array()}) {
        auto refused = post("/__control/accounts", bad);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << bad.dump();
    }
    // A refused seed must leave nothing behind, not even the login that was itself well formed.
    EXPECT_FALSE(state_->userByLogin("x@qox.test"));
}

TEST_F(AccountApiTest, ExpiredAccessTokenIsRefusedAndTheRefreshRotatesTheTokens) {
    const Tokens first = signIn();
    // One second past the 600-second life of the access token; the refresh token, good for 3600,
    // is still valid at this point.
    advance(601s);
    auto expired = get("/QoxVPN/user/profile", apiHeaders(first.access));
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->status, 401);
    EXPECT_EQ(parse(expired)["header"]["response_code"], 401);

    // The refresh goes out without the adapter's headers.
    auto refreshed = tokensFrom(
        post("/refresh/token", {{"refresh_token", first.refresh}, {"realm", "QoxVPN"}}), config());
    ASSERT_TRUE(refreshed);
    // A refresh hands out new tokens and spends the old refresh token, which the first row of the
    // table below confirms with a 401.
    EXPECT_NE(refreshed->access, first.access);
    auto profile = get("/QoxVPN/user/profile", apiHeaders(refreshed->access));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->status, 200);

    struct Case {
        json body;
        int status;
    };
    // A token that was valid once gets 401, while a request with a missing realm or an empty token
    // is malformed and gets 400. The envelope's response_code has to repeat the HTTP status in
    // each row.
    for (const auto& [body, status] :
         {Case{{{"refresh_token", first.refresh}, {"realm", "QoxVPN"}}, 401},  // spent
          Case{{{"refresh_token", refreshed->refresh}}, 400},                  // no realm
          Case{{{"refresh_token", ""}, {"realm", "QoxVPN"}}, 400}}) {
        auto refused = post("/refresh/token", body);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, status) << body.dump();
        EXPECT_EQ(parse(refused)["header"]["response_code"], status) << body.dump();
    }

    // The second refresh token was issued at offset 601 and lives 3600 seconds, so it ends at
    // 4201; the clock now stands at 4202. The message tells this refusal apart from others that
    // share the 401.
    advance(3601s);
    auto stale =
        post("/refresh/token", {{"refresh_token", refreshed->refresh}, {"realm", "QoxVPN"}});
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 401);
    EXPECT_EQ(parse(stale)["header"]["message"], "Refresh token expired");
}

// Four threads send the same refresh token at once. Looking the token up and spending it must be
// one indivisible step on the server, otherwise two requests could both find it unspent and both
// receive tokens.
TEST_F(AccountApiTest, ARefreshTokenIsSpentByExactlyOneOfConcurrentRefreshes) {
    const Tokens tokens = signIn();
    constexpr int kRefreshes = 4;
    // Sized before the threads start and not resized afterwards, so each thread writes its own
    // element and no lock is needed.
    std::vector<int> statuses(kRefreshes, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRefreshes; ++i) {
        // The index is captured by value because the loop changes it while earlier threads are
        // still running.
        threads.emplace_back([&, i] {
            auto result =
                post("/refresh/token", {{"refresh_token", tokens.refresh}, {"realm", "QoxVPN"}});
            statuses[i] = result ? result->status : -1;
        });
    }
    // Joining first makes the statuses complete and visible to this thread before they are
    // counted.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    // With four requests this expects three 401 answers. A request that got no reply is stored as
    // -1 and would make this count fall short, so a lost connection cannot pass as a refusal.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), kRefreshes - 1);
}

TEST_F(AccountApiTest, ProtectedEndpointsRequireTheDeviceTokenHeader) {
    const Tokens tokens = signIn();
    const std::vector<std::pair<std::string, std::string>> endpoints = {
        {"GET", "/QoxVPN/user/profile"},
        {"GET", "/QoxVPN/vpn/account/password?username=qoxdemo1"},
        {"GET", "/QoxVPN/user/portforwarding/v3"},
        {"POST", "/QoxVPN/ticket/create"},
        {"POST", "/QoxVPN/user/login/v3"},
    };
    for (const auto& [method, path] : endpoints) {
        // The bearer token is valid throughout, so the 403 comes from the device header. The empty
        // string stands for leaving the header out, not for sending it empty.
        for (const std::string token : {"", "NOT-A-DIGEST"}) {
            httplib::Headers headers{{"Authorization", "Bearer " + tokens.access}};
            if (!token.empty()) {
                headers.emplace("Token", token);
            }
            // Both POST routes get the same small body, which is not a proper login request; the
            // refusal has to be decided on the headers, before the body matters.
            auto result =
                method == "GET" ? get(path, headers) : post(path, {{"message", "hi"}}, headers);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, 403) << method << " " << path << " token=" << token;
        }
    }
    // The update check and the package download carry no credentials at all.
    for (const char* path : {"/QoxVPN/app/latest/version/mac", "/macOS/QoxVPN.pkg"}) {
        auto result = get(path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200) << path;
    }
}

TEST_F(AccountApiTest, VpnPasswordDecryptsWithTheDeploymentKeyForOwnAccountsOnly) {
    const Tokens tokens = signIn();
    auto reply = get("/QoxVPN/vpn/account/password?username=qoxdemo1&device_type=mac",
                     apiHeaders(tokens.access));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    const json body = parse(reply);
    // Converting a JSON value that is not a string would throw, so the type is asserted before the
    // decryption below relies on it.
    ASSERT_TRUE(body["body"]["password"].is_string()) << reply->body;
    // The password travels encrypted with RSA. Decrypting it with the private key from the
    // deployment settings must give back the plain password the state holds for the first account.
    EXPECT_EQ(rsaDecrypt(config().at("rsa_private_key_pem"), body["body"]["password"]),
              demo().vpnAccounts[0].password);

    // The request is well authorized but names an account the user does not own, hence 403.
    // Leaving the name out is a malformed request instead, hence 400.
    auto foreign =
        get("/QoxVPN/vpn/account/password?username=someoneelse", apiHeaders(tokens.access));
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    auto unnamed = get("/QoxVPN/vpn/account/password", apiHeaders(tokens.access));
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->status, 400);

    // An account not yet on e-mail sign-in is refused with 1046 until it migrates, once.
    state_->updateUser(AccountState::kDemoLogin,
                       [](AccountUser& user) { user.vpnAccounts[0].migratedToEmail = false; });
    auto notMigrated =
        get("/QoxVPN/vpn/account/password?username=qoxdemo1", apiHeaders(tokens.access));
    ASSERT_TRUE(notMigrated);
    EXPECT_EQ(parse(notMigrated)["header"]["response_code"], 1046);
    auto migrated =
        post("/QoxVPN/user/migrateemail/v3", {{"uuid", demo().uuid}}, apiHeaders(tokens.access));
    // The whole reply is compared, so an extra member would fail too. Note that "migrated" is the
    // string "true" and not a boolean.
    EXPECT_EQ(parse(migrated), (json{{"header", {{"response_code", 200}, {"message", "OK"}}},
                                     {"body", {{"migrated", "true"}}}}));
    auto again =
        post("/QoxVPN/user/migrateemail/v3", {{"uuid", demo().uuid}}, apiHeaders(tokens.access));
    // The first call migrated the account, so the second finds nothing left to do and reports 1422
    // in the envelope.
    EXPECT_EQ(parse(again)["header"]["response_code"], 1422);
    auto now = get("/QoxVPN/vpn/account/password?username=qoxdemo1", apiHeaders(tokens.access));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->status, 200);
}

// Each record has the members the client's decoder requires, in the form its host selects.
TEST_F(AccountApiTest, EndpointsAnswerWithTheirRecordsInTheirForms) {
    const Tokens tokens = signIn();
    // A copy taken before the session flag is changed below; the rows use its ids, address and
    // tokens, which that change does not touch.
    const auto user = demo();
    const auto headers = apiHeaders(tokens.access);
    // Gives the kill request in the table a live session to end, which the check after the loop
    // depends on.
    state_->updateUser(user.login,
                       [](AccountUser& stored) { stored.dedicatedIp->sessionActive = true; });

    // enveloped tells whether the reply has a top-level "header" beside its "body"; the record
    // itself sits under "body" in both forms.
    struct Case {
        std::string method;
        std::string path;
        json body;
        bool enveloped;
        std::vector<std::string> members;  // of the record
    };
    // The order of the rows matters to the checks after the loop: the kill row ends the session,
    // the ticket row stores one ticket, and the import row spends the legacy token. A second row
    // that creates a ticket would break the count below.
    const std::vector<Case> cases = {
        {"GET",
         "/QoxVPN/user/profile",
         {},
         false,
         {"client_name", "email", "phone_number", "signup_date", "billing_cycle", "expiry_date",
          "status", "vpn_username", "client_type", "payment_gateway", "dedicated_ip_detail",
          "uuid"}},
        {"GET",
         "/QoxVPN/user/dedicatedipdetail/v3?username=qoxdemo1&uuid=" + user.uuid,
         {},
         true,
         {"dedicated_ip_detail"}},
        {"GET",
         "/QoxVPN/status/dedicated/ip?vpn_username=qoxdemo1&dedicated_ip=" + user.dedicatedIp->ip,
         {},
         false,
         {"connected"}},
        {"GET",
         "/QoxVPN/user/portforwarding/v3?username=qoxdemo1&addon_status=port_forwarding",
         {},
         true,
         {"open_all_ports", "block_all_ports", "block_all_ports_except", "ports", "status",
          "expiry_date"}},
        {"GET",
         "/QoxVPN/refer-a-friend/" + std::to_string(user.clientId),
         {},
         true,
         {"referral_link", "refer_id"}},
        {"POST",
         "/QoxVPN/kill/session/dedicated/ip",
         {{"vpn_username", "qoxdemo1"}},
         true,
         {"body"}},
        {"POST", "/QoxVPN/user/firestoretoken/v3", {{"uuid", user.uuid}}, true, {"token"}},
        {"POST",
         "/QoxVPN/ticket/create",
         {{"message", "[Slow] speeds"}, {"uuid", ""}},
         true,
         {"tid", "ticket_id"}},
        {"POST",
         "/QoxVPN/user/login/v3",
         {{"username", "qoxdemo1"}, {"password", user.vpnAccounts[0].password}},
         true,
         {"client_id", "uuid", "is_migrated", "method", "vpn_usernames", "token"}},
        {"POST",
         "/QoxVPN/user/importtoken",
         {{"uuid", user.uuid}, {"username", "qoxdemo1"}, {"token", user.legacyApiToken}},
         true,
         {"token", "refreshToken"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        auto result = c.method == "GET" ? get(c.path, headers) : post(c.path, c.body, headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        const json reply = parse(result);
        // Checked in both directions: a reply that should be bare fails if it has a header, just
        // as an enveloped one fails without it.
        EXPECT_EQ(reply.contains("header"), c.enveloped) << reply.dump();
        if (c.enveloped) {
            EXPECT_EQ(reply["header"], (json{{"response_code", 200}, {"message", "OK"}}));
        }
        for (const auto& member : c.members) {
            EXPECT_TRUE(reply["body"].contains(member)) << member << " in " << reply.dump();
        }
    }

    const json profile = parse(get("/QoxVPN/user/profile", headers))["body"];
    // The port is text while the recurring gateway is an integer. A client that decodes strictly
    // by type would reject the record if either one changed form.
    EXPECT_EQ(profile["dedicated_ip_detail"]["hosts"][0]["port_number"], "1194");
    EXPECT_TRUE(profile["payment_gateway"]["recurring_gateway"].is_number_integer());
    EXPECT_EQ(profile["active_addons"].size(), 2u);
    // The kill ended the session, and the nested record carries its own header.
    EXPECT_EQ(parse(get("/QoxVPN/status/dedicated/ip?dedicated_ip=" + user.dedicatedIp->ip,
                        headers))["body"]["connected"],
              false);
    // One ticket from the table's single create request; its message must be stored with the
    // brackets intact.
    ASSERT_EQ(state_->tickets().size(), 1u);
    EXPECT_EQ(state_->tickets()[0].request["message"], "[Slow] speeds");

    // code is the response_code in the envelope. The HTTP status is not compared here, since these
    // refusals are told apart by the envelope.
    struct Refusal {
        std::string method;
        std::string path;
        json body;
        long code;
    };
    // A wrong password and an unknown user both give 1002, so the reply does not reveal which
    // names exist. Client id 0 is not the signed-in user's, hence 403, and an empty ticket message
    // gives 422.
    for (const auto& r : std::vector<Refusal>{
             {"POST", "/QoxVPN/user/login/v3", {{"username", "qoxdemo1"}, {"password", "x"}}, 1002},
             {"POST", "/QoxVPN/user/login/v3", {{"username", "nobody"}, {"password", "x"}}, 1002},
             {"POST",
              "/QoxVPN/user/importtoken",  // spent by the case above
              {{"uuid", user.uuid}, {"username", "qoxdemo1"}, {"token", user.legacyApiToken}},
              403},
             {"GET", "/QoxVPN/refer-a-friend/0", {}, 403},
             {"POST", "/QoxVPN/ticket/create", {{"message", ""}}, 422},
         }) {
        auto result = r.method == "GET" ? get(r.path, headers) : post(r.path, r.body, headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(parse(result)["header"]["response_code"], r.code) << r.path << r.body.dump();
    }
}

TEST_F(AccountApiTest, UpdateCheckPointsAtTheGeneratedPackage) {
    auto check = get("/QoxVPN/app/latest/version/mac?device_type=mac");
    ASSERT_TRUE(check);
    const json body = parse(check)["body"];
    EXPECT_EQ(body["device"], "mac");
    EXPECT_EQ(body["version"], state_->update().version);
    EXPECT_TRUE(body["release_note_url"].is_string());
    // The download address is built from the server's own base address, so it leads to the package
    // route tested below, whatever port the server listens on.
    EXPECT_EQ(body["app_binary_url"], server_->baseUrl() + "/macOS/QoxVPN.pkg");

    // Copy, change and set back: the fields not touched here keep their values.
    UpdateInfo update = state_->update();
    update.packageSize = 1000;
    // The name has a quote, which would end the quoted header value early, and a line break, which
    // would start a header of its own.
    update.packageFileName = "../../evil\".pkg\r\nX-Injected: 1";
    state_->setUpdate(update);
    auto package = get("/macOS/QoxVPN.pkg");
    ASSERT_TRUE(package);
    EXPECT_EQ(package->status, 200);
    // The generated package is exactly as long as the configured size, and its first four bytes
    // are the signature of the xar archive format, which macOS installer packages use.
    EXPECT_EQ(package->body.size(), 1000u);
    EXPECT_EQ(package->body.substr(0, 4), "xar!");
    // The quote is escaped with a backslash and the CR and LF are dropped, so the text after them
    // stays inside the file name. The path parts are kept as they are: the header reports the name
    // and does not resolve it.
    EXPECT_EQ(package->get_header_value("Content-Disposition"),
              "attachment; filename=\"../../evil\\\".pkgX-Injected: 1\"");
    EXPECT_FALSE(package->has_header("X-Injected"));
}

// Each control is followed by an update check, so the test sees what a client would be told and
// not just how the control was answered.
TEST_F(AccountApiTest, UpdateControlSetsWhatTheCheckAnnounces) {
    struct Case {
        json control;
        int status;
        std::string version;
        bool binaryUrl;
    };
    // The rows build on each other. The first sets version 9.1.0; the second names no version, so
    // 9.1.0 stays while false withdraws the download address; the two refused rows must leave both
    // as they were. Reordering them changes the expected values.
    const Case cases[] = {
        {{{"version", "9.1.0"}, {"release_note_url", "https://notes/9.1"}}, 200, "9.1.0", true},
        {{{"app_binary_url", false}}, 200, "9.1.0", false},
        {{{"version", 9}}, 400, "9.1.0", false},  // wrong type: nothing changes
        {json::array(), 400, "9.1.0", false},
    };
    for (const auto& c : cases) {
        auto set = post("/__control/update", c.control);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->status, c.status) << c.control.dump();
        auto check = get("/QoxVPN/app/latest/version/mac");
        ASSERT_TRUE(check);
        const json body = parse(check)["body"];
        EXPECT_EQ(body["version"], c.version) << c.control.dump();
        EXPECT_EQ(body.contains("app_binary_url"), c.binaryUrl) << c.control.dump();
    }
    // Set by the first row and named by none of the later ones, so it must have survived them all.
    EXPECT_EQ(parse(get("/QoxVPN/app/latest/version/mac"))["body"]["release_note_url"],
              "https://notes/9.1");
}

// The package's signature as each control mode serves it, checked as the client checks it:
// against the authority the deployment file names, and nothing else.
TEST_F(AccountApiTest, UpdateSignatureModesServeWhatTheirNamesSay) {
    using Outcome = core::PackageSignature::Outcome;
    // A missing setting reads as an empty string and fails the assertion below with a clear
    // message, where at would have thrown.
    const std::string authority = config().value("update_signing_ca_file", "");
    ASSERT_FALSE(authority.empty());
    struct Case {
        const char* mode;
        int signatureStatus;
        Outcome outcome;
    };
    // In "foreign" and "tampered" a signature is served with 200, and it is the verification that
    // tells them apart: one has a signer outside the authority, the other does not match the
    // package. "missing" must stay last, because the check after the loop expects that mode to be
    // still in force.
    const Case cases[] = {
        {"valid", 200, Outcome::valid},
        {"foreign", 200, Outcome::untrustedSigner},
        {"tampered", 200, Outcome::contentMismatch},
        {"missing", 404, Outcome::missingSignature},
    };
    for (const auto& c : cases) {
        auto set = post("/__control/update",
                        {{"version", "7.1.0"}, {"package_size", 4096}, {"signature", c.mode}});
        ASSERT_TRUE(set);
        ASSERT_EQ(set->status, 200) << set->body;
        EXPECT_EQ(parse(set)["signature"], c.mode);
        auto package = get("/macOS/QoxVPN.pkg");
        ASSERT_TRUE(package);
        ASSERT_EQ(package->body.size(), 4096u) << c.mode;
        // The file name follows the announced version: 7.1.0 gives qoxvpn_7.1.0_amd64.deb.
        EXPECT_EQ(package->get_header_value("Content-Disposition"),
                  "attachment; filename=\"qoxvpn_7.1.0_amd64.deb\"");
        const auto file = dir_ / "package.deb";
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before verify reads it. Binary mode keeps the bytes as they were served.
        std::ofstream(file, std::ios::binary) << package->body;
        auto signature = get("/macOS/QoxVPN.pkg.sig");
        ASSERT_TRUE(signature);
        EXPECT_EQ(signature->status, c.signatureStatus) << c.mode;
        // The body of a 404 is an error text, not a signature. Passing empty bytes instead lets
        // verify report a missing signature and not a broken one.
        const std::string bytes = signature->status == 200 ? signature->body : std::string();
        EXPECT_EQ(core::PackageSignature::verify(file.string(), bytes, authority), c.outcome)
            << c.mode;
    }
    // An unknown mode is refused as a whole request, and the mode set by the last row stays.
    auto unknown = post("/__control/update", {{"signature", "forged"}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 400);
    EXPECT_EQ(state_->update().signature, "missing");  // the refused control changed nothing
}

TEST_F(AccountApiTest, EndpointsNoFeatureRequestsAnswer404) {
    const Tokens tokens = signIn();
    for (const char* path :
         {"/QoxVPN/user/profile/v3", "/QoxVPN/app/latest/version/ios", "/QoxVPN/products/plans",
          "/verifyReceipt", "/QoxVPN/ip2location", "/QoxVPN/mac-2.0/assets/v1/remoteconfig",
          "/QoxVPN/mac-2.0/packages/Beta/QoxVPN.pkg", "/QoxVPN/oauth2/userinfo"}) {
        // Valid credentials go along, so the 404 means that there is no such route and cannot be a
        // refusal of the caller.
        auto result = get(path, apiHeaders(tokens.access));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404) << path;
    }
}

}  // namespace
}  // namespace qox::provider

namespace qox::provider {
namespace {

// The member-area pages open only for the account the link names; the renewal page for anyone.
TEST_F(AccountApiTest, MemberAreaPagesCheckTheLinksIdentity) {
    // This must be an identifier the seeded state knows: with a bare user name it opens the
    // renewal page, while the stranger's identifier below gets 403 with a token formed the same
    // way.
    const std::string uuid = "5f2c9a4e-0d1b-4c7e-9a51-3e8f6b2d7c10";
    // A link token is the MD5 of the identifier followed by the server's link salt. The rows that
    // hash the identifier without the salt show that knowing the identifier is not enough.
    const std::string token = core::md5Hex(uuid + server_->secrets().linkSalt);
    struct Case {
        std::string query;
        int status;
    };
    // The first row is a complete, correct link; each of the others leaves out or alters part of
    // it. Rows 0 and 3 are also picked by index in the autologin checks below, so new rows belong
    // at the end.
    const std::vector<Case> cases = {
        {"sUsername=qoxdemo1&uuid=" + uuid + "&token=" + token, 200},
        {"sUsername=qoxdemo1", 403},
        {"sUsername=qoxdemo1&uuid=" + uuid + "&token=" + core::md5Hex(uuid), 403},
        {"sUsername=someone&uuid=" + uuid + "&token=" + token, 403},
        {"uuid=" + uuid + "&token=" + token, 403},
    };
    // The renewal link leaves "sUsername" bare: its identifier and token name the account.
    const std::string stranger = "00000000-0000-4000-8000-000000000000";
    // The stranger's token is formed correctly, so its 403 comes from the unknown account. The
    // last row does the same with an empty identifier: its token is the hash of the salt alone,
    // and it must still be refused.
    for (const auto& [query, status] : std::vector<std::pair<std::string, int>>{
             {"sUsername&uuid=" + uuid + "&token=" + token, 200},
             {"sUsername&uuid=" + stranger +
                  "&token=" + core::md5Hex(stranger + server_->secrets().linkSalt),
              403},
             {"sUsername&uuid=" + uuid + "&token=" + core::md5Hex(uuid), 403},
             {"sUsername&uuid=&token=" + core::md5Hex(server_->secrets().linkSalt), 403}}) {
        SCOPED_TRACE(query);
        const auto reply = get("/applinks/renew?version=1&" + query);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, status);
    }
    // Five pages by five links: each page has to make the identity check itself, the renewal page
    // included when its link does name a user.
    for (const char* path :
         {"/applinks/addons", "/applinks/portforwarding", "/applinks/get-port-forwarding-addon",
          "/applinks/tickets", "/applinks/renew"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(path) + "?" + c.query);
            const auto reply = get(std::string(path) + "?version=1&" + c.query);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, c.status);
        }
    }
    for (const auto& [redirect, status] :
         std::vector<std::pair<std::string, int>>{{"%2Faccount%2Fbilling", 200},
                                                  {"%2F%2Fevil.test%2F", 400},
                                                  {"https%3A%2F%2Fevil.test", 400},
                                                  {"%2F%5Cevil.test", 400},
                                                  {"", 400}}) {
        SCOPED_TRACE(redirect);
        // The identity part is the correct link from row 0, so the status depends on the redirect
        // target alone.
        const auto autologin =
            get("/applinks/autologin?version=1&" + cases[0].query + "&redirect_to=" + redirect);
        ASSERT_TRUE(autologin);
        EXPECT_EQ(autologin->status, status);
    }
    // The reverse case: the target "/" is a local path, but row 3 names another user, so the
    // answer is 403 and not 400.
    const auto foreign = get("/applinks/autologin?" + cases[3].query + "&redirect_to=%2F");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    // The feedback page and the localized renewal page are opened here with no identity at all,
    // unlike the pages in the loops above.
    const auto feedback = get("/applinks/feedback?version=1");
    ASSERT_TRUE(feedback);
    EXPECT_EQ(feedback->status, 200);
    const auto renewal = get("/us/en/home/renewal?version=1");
    ASSERT_TRUE(renewal);
    EXPECT_EQ(renewal->status, 200);
}

// The FAQ follows the last "mode" of its address and carries a link of every kind.
TEST_F(AccountApiTest, TheFaqAndHelpPagesServeEveryLinkKind) {
    // With "mode=light" first and "mode=dark" last the page is dark; with no mode at all it is
    // light.
    for (const auto& [query, dark] :
         std::vector<std::pair<std::string, bool>>{{"?mode=light&version=1&mode=dark", true},
                                                   {"?mode=light&version=1", false},
                                                   {"", false}}) {
        SCOPED_TRACE(query);
        const auto faq = get("/" + query);
        ASSERT_TRUE(faq);
        EXPECT_EQ(faq->status, 200);
        EXPECT_NE(faq->body.find(dark ? "class=\"dark\"" : "class=\"light\""), std::string::npos);
        // Besides the different address schemes the list has an anchor without any address, so the
        // page offers a link that leads nowhere as well.
        for (const char* link : {"href=\"https://", "href=\"http://", "href=\"file:",
                                 "href=\"mailto:", "href=\"qoxvpn-test:", "<a id=\"nohref\">"})
            EXPECT_NE(faq->body.find(link), std::string::npos) << link;
    }
    const auto answers = get("/support/answers?version=1");
    ASSERT_TRUE(answers);
    EXPECT_EQ(answers->status, 200);
}

}  // namespace
}  // namespace qox::provider
