// The request layer end to end: sign-in code exchange, profile, token refresh, errors and the
// package download against the stand-in provider over HTTPS.
#include "api/fakes.h"
#include "api/networking.h"
#include "api/profile_records.h"
#include "platform/fakes.h"
#include "platform/memory_keychain.h"
#include "platform/qt/qt_http_client.h"
#include "provider/account_api.h"
#include "provider/provider_server.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace qox::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kRedirect = "b2bqoxvpn://signin.qox.test/callback";
constexpr const char* kPassword = "demo-pass-1";

// Pumps the Qt event loop until `done` holds. The time-out only stops a broken test.
bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<std::string> headerOf(const json& entry, const std::string& name) {
    for (const auto& [key, value] : entry["headers"].items()) {
        if (lower(key) == lower(name)) {
            return value.get<std::string>();
        }
    }
    return std::nullopt;
}

using Profile = HttpResponseModel<ProfileResponseModel>;

class ApiIntegrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qox-api-it-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        provider::ProviderOptions options;
        options.stateDir = (dir_ / "state").string();
        options.clock = [offset = offset_] {
            return std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)) +
                   std::chrono::seconds(offset->load());
        };
        server_ = std::make_unique<provider::ProviderServer>(options);
        state_ =
            std::make_unique<provider::AccountState>([this] { return server_->tokens().now(); });
        state_->seedDemo(kPassword);
        state_->setTokenLifetimes(600s, 3600s);
        provider::registerAccountApi(*server_, *state_);
        auto started = server_->start();
        ASSERT_TRUE(started.ok()) << started.error().localizedDescription;

        const platform::DeploymentConfig config(server_->deploymentConfig());
        auto http = platform::QtHttpClient::create(config);
        ASSERT_TRUE(http.ok()) << http.error().localizedDescription;
        auto hosts = ApiHosts::fromConfig(config);
        ASSERT_TRUE(hosts.ok()) << hosts.error().localizedDescription;

        defaults_ = std::make_shared<platform::UserDefaults>((dir_ / "defaults.json").string());
        auto storage = std::make_shared<platform::MemoryKeychain::Storage>();
        tokens_ = std::make_shared<AppManager>(
            defaults_, std::make_shared<platform::MemoryKeychain>("AppManager", storage));
        appKeychain_ = std::make_shared<platform::MemoryKeychain>("AppPreferences", storage);
        events_ = std::make_shared<RecordingApiEventSink>();

        Networking::Dependencies deps;
        deps.http = http.value();
        deps.hosts = hosts.value();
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
        deps.requestTimeout = 2s;
        networking_ = Networking::create(std::move(deps));
    }
    void TearDown() override {
        networking_.reset();
        server_->stop();
        state_.reset();
        server_.reset();
        fs::remove_all(dir_);
    }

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
        auto code = state_->issueAuthorizationCode(provider::AccountState::kDemoLogin, kPassword,
                                                   kRedirect);
        ASSERT_TRUE(code);
        std::optional<Result<TokenResponse>> reply;
        networking_->post<TokenResponse>(
            Endpoint::authToken,
            json{{"authorization_code", *code}, {"realm", "QoxVPN"}, {"redirect_uri", kRedirect}},
            std::nullopt, [&](Result<TokenResponse> r) { reply.emplace(std::move(r)); });
        ASSERT_TRUE(waitFor([&] { return reply.has_value(); }));
        ASSERT_TRUE(reply->ok()) << reply->error().localizedDescription;
        const platform::DeploymentConfig config(server_->deploymentConfig());
        AesGcmTokenDecryptor decryptor(config.value(platform::DeploymentConfig::kAesGcmKeyHex),
                                       config.value(platform::DeploymentConfig::kAesGcmIvHex));
        auto plain = decryptor.aesGcmDecrypted(reply->value().body.code.value_or(""));
        ASSERT_TRUE(plain);
        auto set = AuthObject::decode(json::parse(*plain));
        ASSERT_TRUE(set.ok());
        tokens_->saveTokens(set.value(), false);
    }

    std::vector<json> requestsTo(const std::string& path) const {
        std::vector<json> out;
        for (const auto& entry : server_->requestLog().toJson()) {
            if (entry["path"] == path) {
                out.push_back(entry);
            }
        }
        return out;
    }

    void advance(std::chrono::seconds by) { *offset_ += by.count(); }

    fs::path dir_;
    std::shared_ptr<std::atomic<std::int64_t>> offset_ =
        std::make_shared<std::atomic<std::int64_t>>(0);
    std::unique_ptr<provider::ProviderServer> server_;
    std::unique_ptr<provider::AccountState> state_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<AppManager> tokens_;
    std::shared_ptr<platform::MemoryKeychain> appKeychain_;
    std::shared_ptr<RecordingApiEventSink> events_;
    std::shared_ptr<Networking> networking_;
};

TEST_F(ApiIntegrationTest, SignedInProfileCarriesTheCommonParametersAndHeaders) {
    signIn();
    auto profile = get<Profile>(Endpoint::UserInfo1);
    ASSERT_TRUE(profile.ok()) << profile.error().localizedDescription;
    EXPECT_EQ(profile.value().body.email, provider::AccountState::kDemoLogin);
    EXPECT_TRUE(profile.value().body.dedicatedIPDetail);

    const auto sent = requestsTo("/QoxVPN/user/profile");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["query"]["device_type"], "mac");
    EXPECT_EQ(sent[0]["query"]["release_type"], "beta");
    EXPECT_EQ(sent[0]["query"]["locale"], "en");
    EXPECT_EQ(sent[0]["query"].size(), 6u);
    EXPECT_EQ(headerOf(sent[0], "Authorization"), "Bearer " + tokens_->accessToken());
    EXPECT_EQ(headerOf(sent[0], "Token").value_or("").size(), 32u);
    const auto exchange = requestsTo("/auth/token");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_FALSE(headerOf(exchange[0], "Authorization"));
    EXPECT_EQ(json::parse(exchange[0]["body"].get<std::string>())["device_type"], "mac");

    auto update = get<HttpResponseModel<AuthToken>>(Endpoint::CheckUpdateMac);
    ASSERT_TRUE(update.ok()) << update.error().localizedDescription;
    EXPECT_FALSE(headerOf(requestsTo("/QoxVPN/app/latest/version/mac").at(0), "Authorization"));
    ASSERT_FALSE(events_->events().empty());
    EXPECT_EQ(events_->events().back().path, "/app/latest/version/mac");
}

TEST_F(ApiIntegrationTest, AnExpiredTokenIsRefreshedAndTheRequestSentOnceMore) {
    signIn();
    const std::string before = tokens_->accessToken();
    advance(601s);
    auto profile = get<Profile>(Endpoint::UserInfo1);
    ASSERT_TRUE(profile.ok()) << profile.error().localizedDescription;
    EXPECT_EQ(requestsTo("/refresh/token").size(), 1u);
    EXPECT_EQ(requestsTo("/QoxVPN/user/profile").size(), 2u);
    EXPECT_NE(tokens_->accessToken(), before);
    auto kept = appKeychain_->getString("PRODUCTION_API_");
    ASSERT_TRUE(kept.ok() && kept.value());
    EXPECT_EQ(*kept.value(), tokens_->accessToken());
}

TEST_F(ApiIntegrationTest, RequestsRefusedTogetherShareOneRefreshAndAllSucceed) {
    signIn();
    advance(601s);
    constexpr int kRequests = 5;
    std::vector<std::optional<Result<Profile>>> results(kRequests);
    for (int i = 0; i < kRequests; ++i) {
        networking_->get<Profile>(Endpoint::UserInfo1, std::nullopt, std::nullopt,
                                  [&results, i](Result<Profile> r) { results[i] = std::move(r); });
    }
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(results.begin(), results.end(), [](auto& r) { return r.has_value(); });
    }));
    for (const auto& result : results) {
        EXPECT_TRUE(result->ok()) << result->error().localizedDescription;
    }
    EXPECT_EQ(requestsTo("/refresh/token").size(), 1u);
}

TEST_F(ApiIntegrationTest, ServerFailuresReachTheCallerWithTheirTexts) {
    signIn();
    struct Case {
        const char* label;
        provider::Fault fault;
        long code;
        std::string text;
    };
    auto fault = [](auto change) {
        provider::Fault f;
        f.path = "/QoxVPN/user/portforwarding/v3";
        f.times = 1;
        change(f);
        return f;
    };
    const std::string wrong = "Something went wrong. Please try again later or contact support. (";
    const Case cases[] = {
        {"envelope code", fault([](auto& f) { f.envelopeCode = 1046; }), 1046, "Injected failure"},
        {"service unavailable", fault([](auto& f) { f.httpStatus = 503; }), 503,
         "Injected failure"},
        {"malformed body", fault([](auto& f) { f.body = provider::Fault::Body::Malformed; }),
         kDecodingErrorCode, wrong + "4864)"},
        {"empty body", fault([](auto& f) { f.body = provider::Fault::Body::Empty; }),
         kDecodingErrorCode, wrong + "4864)"},
        {"time-out", fault([](auto& f) { f.delay = 5s; }), -1001,
         "We were unable to complete your request. Please try again. (-1001)"},
    };
    for (const auto& c : cases) {
        server_->faults().set(c.fault);
        auto result = get<SupportAPIResponseModel>(Endpoint::PortForwarding);
        ASSERT_FALSE(result.ok()) << c.label;
        EXPECT_EQ(result.error().domain, "QoxVPNError") << c.label;
        EXPECT_EQ(result.error().code, c.code) << c.label;
        EXPECT_EQ(result.error().localizedDescription, c.text) << c.label;
        server_->faults().clear();
    }
    auto missing = get<SupportAPIResponseModel>(Endpoint::Profile);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, 404);
    EXPECT_EQ(requestsTo("/refresh/token").size(), 0u);
}

TEST_F(ApiIntegrationTest, PackageDownloadReportsProgressAndKeepsAHostileNameInsideTheFolder) {
    auto update = state_->update();
    update.packageFileName = "../../escaped.pkg";
    update.packageSize = 512 * 1024;
    state_->setUpdate(update);
    std::vector<double> fractions;
    std::optional<Result<std::string>> done;
    const std::string id = networking_->download(
        Endpoint::DownloadUpdate,
        [&](const DownloadProgress& p, double) { fractions.push_back(p.fractionCompleted); },
        [&](Result<std::string> r) { done.emplace(std::move(r)); });
    EXPECT_FALSE(id.empty());
    ASSERT_TRUE(waitFor([&] { return done.has_value(); }));
    ASSERT_TRUE(done->ok()) << done->error().localizedDescription;
    const fs::path file = done->value();
    EXPECT_EQ(file.parent_path(), dir_ / "support");
    EXPECT_EQ(file.filename(), "escaped.pkg");
    EXPECT_EQ(fs::file_size(file), update.packageSize);
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(networking_->runningDownloads().empty());
    EXPECT_FALSE(headerOf(requestsTo("/macOS/QoxVPN.pkg").at(0), "Authorization"));
}

TEST_F(ApiIntegrationTest, CancelledOrRefusedDownloadsLeaveNoFile) {
    provider::Fault slow;
    slow.path = "/macOS/QoxVPN.pkg";
    slow.delay = 10s;
    slow.times = 1;
    server_->faults().set(slow);
    std::optional<Result<std::string>> cancelled;
    const std::string id = networking_->download(
        Endpoint::DownloadUpdate, nullptr, [&](Result<std::string> r) { cancelled.emplace(r); });
    ASSERT_TRUE(waitFor([&] { return !requestsTo("/macOS/QoxVPN.pkg").empty(); }));
    networking_->cancelDownload(id);
    ASSERT_TRUE(waitFor([&] { return cancelled.has_value(); }));
    ASSERT_FALSE(cancelled->ok());
    EXPECT_EQ(cancelled->error().code, platform::url_error::kCancelled);
    networking_->cancelDownload(id);  // finished: nothing happens

    provider::Fault refused;
    refused.path = "/macOS/QoxVPN.pkg";
    refused.httpStatus = 404;
    server_->faults().set(refused);
    std::optional<Result<std::string>> missing;
    networking_->download(Endpoint::DownloadUpdate, nullptr,
                          [&](Result<std::string> r) { missing.emplace(r); });
    ASSERT_TRUE(waitFor([&] { return missing.has_value(); }));
    EXPECT_FALSE(missing->ok());
    EXPECT_FALSE(fs::exists(dir_ / "support" / "QoxVPN.pkg"));
}

}  // namespace
}  // namespace qox::api
