/*
 * Runs a whole API stack inside one test process: a provider server with an account behind it, and
 * a client signed in to nothing yet. SetUp builds the server side first, then derives the client's
 * hosts and keys from the server's deployment config, so both ends agree. Calls complete on the Qt
 * event loop, so get and signIn start a request and then pump the loop until the completion has
 * stored its result. Tests that need another host or time-out take dependencies(), change it and
 * create their own Networking, which shares tokens, defaults and events with the fixture's.
 */
#pragma once

// A Networking over the Qt HTTP client against the stand-in provider on loopback over HTTPS,
// with the demo account seeded and an injectable clock. Needs a Qt event loop as main queue.
#include "api/fakes.h"
#include "api/networking.h"
#include "api/profile_records.h"
#include "core/pkce.h"
#include "event_wait.h"
#include "platform/fakes.h"
#include "platform/memory_keychain.h"
#include "platform/qt/qt_http_client.h"
#include "provider/account_api.h"
#include "provider/provider_server.h"
#include "provider_key.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::api::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// signIn passes this both when the code is issued and when it is exchanged; keep the two uses the
// same.
inline constexpr const char* kRedirect = "b2bqoxvpn://signin.qox.test/callback";
inline constexpr const char* kPassword = "demo-pass-1";
// The plain half of the PKCE pair: the code is issued against its S256 challenge, and the exchange
// then sends this text itself.
inline constexpr const char* kVerifier = "verifier-0123456789-0123456789-0123456789";

// Pumps the Qt event loop until `done` holds. The time-out only stops a broken test.
inline bool waitFor(const std::function<bool()>& done) {
    return qox::event_wait::runEventsUntil(done, 20s);
}

inline std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 0x7F can have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Compares names without regard to case, as HTTP header names have none, so a log entry
// "authorization" answers for "Authorization". Returns the first match, and nullopt when the
// header was not sent.
inline std::optional<std::string> headerOf(const json& entry, const std::string& name) {
    for (const auto& [key, value] : entry["headers"].items()) {
        if (lower(key) == lower(name)) {
            return value.get<std::string>();
        }
    }
    return std::nullopt;
}

class ProviderApiFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the unique suffix over the X characters in place, so the pattern must be
        // a mutable string; afterwards it holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "qox-api-it-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        provider::ProviderOptions options;
        options.stateDir = (dir_ / "state").string();
        options.rsaKeyFile = qox::testing::sharedProviderKeyFile();
        // The clock stands still unless a test calls advance. It starts 50 * 365 = 18250 days
        // after the epoch, in December 2019, whatever the real date is. The lambda holds its own
        // reference to the offset, not to the fixture.
        options.clock = [offset = offset_] {
            return std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)) +
                   std::chrono::seconds(offset->load());
        };
        server_ = std::make_unique<provider::ProviderServer>(options);
        // The account state reads the time from the server's tokens, so advance moves both
        // together and they cannot disagree on what has expired.
        state_ =
            std::make_unique<provider::AccountState>([this] { return server_->tokens().now(); });
        state_->seedDemo(kPassword);
        // The access token lasts 600 s of the fixture's clock, so advance(601s) is enough to make
        // the next call answer 401 and start a refresh.
        state_->setTokenLifetimes(600s, 3600s);
        // Must come before registerAccountApi: the routes a subclass adds here are to win over the
        // account API's own.
        addRoutes(*server_);
        provider::registerAccountApi(*server_, *state_);
        auto started = server_->start();
        ASSERT_TRUE(started.ok()) << started.error().localizedDescription;

        const platform::DeploymentConfig config(server_->deploymentConfig());
        auto http = platform::QtHttpClient::create(config);
        ASSERT_TRUE(http.ok()) << http.error().localizedDescription;
        http_ = http.value();
        auto hosts = ApiHosts::fromConfig(config);
        ASSERT_TRUE(hosts.ok()) << hosts.error().localizedDescription;
        hosts_ = hosts.value();

        defaults_ = std::make_shared<platform::UserDefaults>((dir_ / "defaults.json").string());
        // One storage behind two keychains with different names, so the token store and the app
        // preferences live side by side.
        auto storage = std::make_shared<platform::MemoryKeychain::Storage>();
        tokens_ = std::make_shared<AppManager>(
            defaults_, std::make_shared<platform::MemoryKeychain>("AppManager", storage));
        appKeychain_ = std::make_shared<platform::MemoryKeychain>("AppPreferences", storage);
        events_ = std::make_shared<RecordingApiEventSink>();
        networking_ = Networking::create(dependencies(hosts_));
    }
    void TearDown() override {
        // The client goes before the server stops, as open keep-alive connections hold up the
        // stop. The account state goes before the server because its clock reads through server_.
        networking_.reset();
        http_.reset();
        server_->stop();
        state_.reset();
        server_.reset();
        fs::remove_all(dir_);
    }

    // Routes that take precedence over the account API's.
    virtual void addRoutes(provider::ProviderServer&) {}

    // What the fixture's Networking is made of, over the same HTTP client, for other hosts.
    Networking::Dependencies dependencies(ApiHosts hosts) {
        // Read from the running server on each call, so the salt and the AES keys are the ones it
        // works with.
        const platform::DeploymentConfig config(server_->deploymentConfig());
        Networking::Dependencies deps;
        deps.http = http_;
        deps.hosts = std::move(hosts);
        deps.deviceInfo = std::make_shared<platform::FakeDeviceInfo>();
        deps.appVersion = "0.1.0";
        deps.deviceTokenSalt = config.value(platform::DeploymentConfig::kLinkSalt);
        deps.userInfo = std::make_shared<StoreUserInfoSource>(defaults_, appKeychain_);
        deps.tokens = tokens_;
        deps.decryptor = std::make_shared<AesGcmTokenDecryptor>(
            config.value(platform::DeploymentConfig::kAesGcmKeyHex),
            config.value(platform::DeploymentConfig::kAesGcmIvHex));
        deps.events = events_;
        deps.downloadDirectory = [this] {
            return Result<std::string>((dir_ / "support").string());
        };
        // Short, so that a stuck request fails well within the 20 s of waitFor. Tests that stall
        // on purpose raise it.
        deps.requestTimeout = 2s;
        return deps;
    }

    // Turns the asynchronous call into a blocking one. It uses EXPECT because ASSERT cannot be
    // used in a function that returns a value; if no completion came, the caller gets a made-up
    // error with code -42 instead of an empty optional.
    template <ReplyRecord T>
    Result<T> get(Endpoint endpoint, Networking::Parameters parameters = std::nullopt) {
        std::optional<Result<T>> result;
        networking_->get<T>(endpoint, std::move(parameters), std::nullopt,
                            [&](Result<T> r) { result.emplace(std::move(r)); });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result.value_or(Result<T>(Error{"test", -42, "no completion", {}}));
    }

    // The code exchange as the sign-in runs it: the sealed set is opened and kept.
    void signIn() {
        auto code =
            state_->issueAuthorizationCode(provider::AccountState::kDemoLogin, kPassword, "apps",
                                           kRedirect, core::s256CodeChallenge(kVerifier));
        ASSERT_TRUE(code);
        std::optional<Result<TokenResponse>> reply;
        networking_->post<TokenResponse>(
            Endpoint::authToken,
            json{{"authorization_code", *code},
                 {"realm", "QoxVPN"},
                 {"client_id", "apps"},
                 {"redirect_uri", kRedirect},
                 {"code_verifier", kVerifier}},
            std::nullopt, [&](Result<TokenResponse> r) { reply.emplace(std::move(r)); });
        ASSERT_TRUE(waitFor([&] { return reply.has_value(); }));
        ASSERT_TRUE(reply->ok()) << reply->error().localizedDescription;
        const platform::DeploymentConfig config(server_->deploymentConfig());
        // The reply carries the token set as sealed text in body.code. It is opened with the same
        // key and IV that dependencies() hands to Networking, then parsed and stored where
        // networking_ looks for its bearer.
        AesGcmTokenDecryptor decryptor(config.value(platform::DeploymentConfig::kAesGcmKeyHex),
                                       config.value(platform::DeploymentConfig::kAesGcmIvHex));
        auto plain = decryptor.aesGcmDecrypted(reply->value().body.code.value_or(""));
        ASSERT_TRUE(plain);
        auto set = AuthObject::decode(json::parse(*plain));
        ASSERT_TRUE(set.ok());
        tokens_->saveTokens(set.value(), false);
    }

    // Matches the path exactly, without the query, and keeps the order of the log. Repeated
    // requests are all returned, so the size is a count of what arrived.
    std::vector<json> requestsTo(const std::string& path) const {
        std::vector<json> out;
        for (const auto& entry : server_->requestLog().toJson()) {
            if (entry["path"] == path) {
                out.push_back(entry);
            }
        }
        return out;
    }

    // Adds to earlier moves: two calls with 300 s put the clock 600 s ahead.
    void advance(std::chrono::seconds by) { *offset_ += by.count(); }

    fs::path dir_;
    std::shared_ptr<std::atomic<std::int64_t>> offset_ =
        std::make_shared<std::atomic<std::int64_t>>(0);
    std::unique_ptr<provider::ProviderServer> server_;
    std::unique_ptr<provider::AccountState> state_;
    std::shared_ptr<platform::QtHttpClient> http_;
    ApiHosts hosts_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<AppManager> tokens_;
    std::shared_ptr<platform::MemoryKeychain> appKeychain_;
    std::shared_ptr<RecordingApiEventSink> events_;
    std::shared_ptr<Networking> networking_;
};

}  // namespace qox::api::testing
