#include "provider/provider_server.h"

#include "client_decryption.h"
#include "platform/deployment_config.h"
#include "provider/demo_vpn_password.h"
#include "provider/envelope.h"
#include "provider_key.h"
#include "verified_client.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <regex>
#include <thread>

namespace qox::provider {
namespace {

namespace fs = std::filesystem;
using platform::DeploymentConfig;
using namespace std::chrono_literals;

// A clock the test moves by hand, so token expiry needs no sleeping.
struct ManualClock {
    std::shared_ptr<std::atomic<std::int64_t>> offsetSeconds =
        std::make_shared<std::atomic<std::int64_t>>(0);
    TokenIssuer::Clock function() const {
        return [offset = offsetSeconds] {
            return std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)) +
                   std::chrono::seconds(offset->load());
        };
    }
    void advance(std::chrono::seconds by) const { *offsetSeconds += by.count(); }
};

// TCP_NODELAY of each connected socket of this process whose local port is `port`: the
// server's side of its open connections.
std::vector<int> noDelayOfAcceptedSockets(int port) {
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != port) {
            continue;
        }
        sockaddr_in peer{};
        length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
            continue;  // the listening socket
        }
        int on = 0;
        length = sizeof on;
        found.push_back(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 ? on : -1);
    }
    return found;
}

fs::path makeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "qox-provider-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    return pattern;
}

class ProviderServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = makeTempDir();
        configPath_ = (dir_ / "deployment.json").string();
        server_ = startServer(true);
        // An ordinary enveloped endpoint and a protected one, registered as feature files do.
        server_->get("/test/echo", [](const ProviderRequest&, ProviderReply& reply) {
            replyEnvelope(reply, 200, "OK", nlohmann::json{{"ok", true}});
        });
        server_->get("/test/protected",
                     [this](const ProviderRequest& request, ProviderReply& reply) {
                         if (auto subject = requireBearer(server_->tokens(), request, reply)) {
                             replyEnvelope(reply, 200, "OK", nlohmann::json{{"subject", *subject}});
                         }
                     });
    }
    void TearDown() override {
        server_.reset();
        fs::remove_all(dir_);
    }

    std::unique_ptr<ProviderServer> startServer(bool tls) {
        ProviderOptions options;
        options.stateDir = (dir_ / "state").string();
        options.rsaKeyFile = qox::testing::sharedProviderKeyFile();
        options.configOut = configPath_;
        options.tls = tls;
        options.clock = clock_.function();
        auto server = std::make_unique<ProviderServer>(options);
        auto started = server->start();
        EXPECT_TRUE(started.ok()) << (started ? "" : started.error().localizedDescription);
        return server;
    }

    std::unique_ptr<httplib::SSLClient> client() const { return testing::verifiedClient(*server_); }

    static nlohmann::json parse(const httplib::Result& result) {
        return nlohmann::json::parse(result->body, nullptr, false);
    }

    fs::path dir_;
    std::string configPath_;
    ManualClock clock_;
    std::unique_ptr<ProviderServer> server_;
};

TEST_F(ProviderServerTest, AnswersOverTlsTrustedThroughItsOwnAuthority) {
    auto result = client()->Get("/test/echo");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(parse(result), envelope(200, "OK", nlohmann::json{{"ok", true}}));

    auto missing = client()->Get("/nowhere");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(parse(missing)["header"]["response_code"], 404);

    // A client that trusts only the system's authorities must refuse the connection.
    httplib::SSLClient stranger("127.0.0.1", server_->port());
    stranger.enable_server_certificate_verification(true);
    EXPECT_FALSE(stranger.Get("/test/echo"));
}

TEST_F(ProviderServerTest, AcceptedConnectionsSendWithoutNagleDelay) {
    // A kept-alive connection leaves the server's socket open for inspection.
    auto kept = client();
    kept->set_keep_alive(true);
    ASSERT_TRUE(kept->Get("/test/echo"));
    const auto accepted = noDelayOfAcceptedSockets(server_->port());
    ASSERT_FALSE(accepted.empty());
    for (int on : accepted) {
        EXPECT_NE(on, 0) << "TCP_NODELAY is off on an accepted socket";
    }
}

TEST_F(ProviderServerTest, ReusesItsAuthorityAcrossRuns) {
    const auto caBefore = server_->tls().caCertFile;
    std::ifstream first(caBefore);
    const std::string pemBefore((std::istreambuf_iterator<char>(first)), {});
    server_->stop();

    server_ = startServer(true);
    EXPECT_FALSE(server_->tls().created);
    std::ifstream second(server_->tls().caCertFile);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(second)), {}), pemBefore);
    EXPECT_TRUE(client()->Get("/__control/requests"));
}

// The demo account's VPN password outlives a restart (an app signed in earlier still dials);
// a damaged file gets a new one, and the file stays the owner's.
TEST(DemoVpnPassword, SurvivesRestartsAndReplacesADamagedFile) {
    const auto dir = makeTempDir();
    const auto first = loadOrCreateDemoVpnPassword(dir.string());
    ASSERT_TRUE(first) << first.error().localizedDescription;
    EXPECT_EQ(first.value().size(), 16u);
    const auto again = loadOrCreateDemoVpnPassword(dir.string());
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value(), first.value());
    const auto file = dir / "demo-vpn-password";
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    std::ofstream(file) << "not a password";
    const auto replaced = loadOrCreateDemoVpnPassword(dir.string());
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced.value().size(), 16u);
    EXPECT_NE(replaced.value(), first.value());
    fs::remove_all(dir);
}

// Tokens kept in the state folder outlive the issuer: a restarted stand-in still knows the
// unexpired ones and forgets revoked and expired ones; a damaged file starts empty.
TEST(TokenStore, ARestartedIssuerKnowsTheTokensItHandedOut) {
    const auto dir = makeTempDir();
    const std::string path = (dir / "tokens.json").string();
    auto now = std::chrono::system_clock::now();
    const TokenIssuer::Clock clock = [&now] { return now; };
    TokenIssuer::TokenPair kept;
    TokenIssuer::TokenPair revoked;
    TokenIssuer::TokenPair shortLived;
    {
        TokenIssuer first(clock);
        first.persistTo(path);
        kept = first.issue("demo@qox.test");
        revoked = first.issue("demo@qox.test");
        shortLived =
            first.issue("other@qox.test", std::chrono::seconds(60), std::chrono::seconds(120));
        first.revokeByRefresh(revoked.refreshToken);
    }
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    now += std::chrono::minutes(5);
    TokenIssuer second(clock);
    second.persistTo(path);
    const auto access = second.checkAccess(kept.accessToken);
    EXPECT_EQ(access.validity, TokenIssuer::Validity::Valid);
    EXPECT_EQ(access.subject, "demo@qox.test");
    EXPECT_EQ(second.checkRefresh(kept.refreshToken).validity, TokenIssuer::Validity::Valid);
    EXPECT_EQ(second.checkAccess(revoked.accessToken).validity, TokenIssuer::Validity::Unknown);
    EXPECT_EQ(second.checkRefresh(shortLived.refreshToken).validity,
              TokenIssuer::Validity::Unknown);
    // A refresh after the restart still retires the old pair.
    second.revokeByRefresh(kept.refreshToken);
    EXPECT_EQ(second.checkAccess(kept.accessToken).validity, TokenIssuer::Validity::Unknown);

    std::ofstream(path) << "{not json";
    TokenIssuer third(clock);
    third.persistTo(path);
    EXPECT_EQ(third.checkAccess(kept.accessToken).validity, TokenIssuer::Validity::Unknown);
    const auto fresh = third.issue("demo@qox.test");
    EXPECT_EQ(third.checkAccess(fresh.accessToken).validity, TokenIssuer::Validity::Valid);
    fs::remove_all(dir);
}

TEST_F(ProviderServerTest, WritesACompletePrivateDeploymentConfiguration) {
    auto loaded = DeploymentConfig::load(configPath_);
    ASSERT_TRUE(loaded.ok());
    const auto& config = loaded.value();
    EXPECT_TRUE(config.validate().ok());

    struct stat info {};
    ASSERT_EQ(::stat(configPath_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);

    const std::string hostPort = "127.0.0.1:" + std::to_string(server_->port());
    for (auto key : {DeploymentConfig::kApiHost, DeploymentConfig::kAuthHost,
                     DeploymentConfig::kAssetBucketHost, DeploymentConfig::kDownloadBucketHost,
                     DeploymentConfig::kCdnHost, DeploymentConfig::kReceiptHost}) {
        EXPECT_EQ(config.value(key), hostPort) << key;
    }
    EXPECT_EQ(config.value(DeploymentConfig::kAnalyticsEndpoint),
              "https://" + hostPort + "/analytics/track");
    EXPECT_EQ(config.value(DeploymentConfig::kInventoryUrl).rfind("https://" + hostPort, 0), 0u);
    EXPECT_EQ(config.value(DeploymentConfig::kScheme), "https");
    EXPECT_TRUE(fs::exists(config.value(DeploymentConfig::kExtraCaFile)));
    EXPECT_TRUE(config.has(DeploymentConfig::kSdkSecretKey));
    EXPECT_TRUE(config.has(DeploymentConfig::kDeviceIdKey));

    const std::regex sixLetters("[a-z]{6}");
    EXPECT_TRUE(
        std::regex_match(config.value(DeploymentConfig::kAnalyticsProjectToken), sixLetters));
    EXPECT_TRUE(std::regex_match(config.value(DeploymentConfig::kLinkSalt), sixLetters));
    EXPECT_TRUE(std::regex_match(config.value(DeploymentConfig::kAesGcmKeyHex),
                                 std::regex("[0-9a-f]{64}")));
    EXPECT_TRUE(
        std::regex_match(config.value(DeploymentConfig::kAesGcmIvHex), std::regex("[0-9A-F]{32}")));
    EXPECT_EQ(config.value(DeploymentConfig::kRsaPrivateKeyPem)
                  .rfind("-----BEGIN RSA PRIVATE KEY-----", 0),
              0u);
}

// What the client will do with the configuration: decrypt the provider's replies.
TEST_F(ProviderServerTest, EncryptsRepliesForTheConfiguredKeys) {
    const auto& secrets = server_->secrets();
    auto sealed = secrets.aesGcmEncryptBase64(R"({"oem-at":"abc"})");
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(testing::aesGcmDecrypt(secrets.aesGcmKeyHex, secrets.aesGcmIvHex, sealed.value()),
              R"({"oem-at":"abc"})");

    auto rsa = testing::readPrivateKey(secrets.rsaPrivateKeyPem);
    ASSERT_TRUE(rsa);
    EXPECT_EQ(EVP_PKEY_get_bits(rsa.get()), 2048);
    auto wrapped = secrets.rsaEncryptBase64("vpn-password");
    ASSERT_TRUE(wrapped.ok());
    EXPECT_EQ(testing::rsaDecrypt(secrets.rsaPrivateKeyPem, wrapped.value()), "vpn-password");
}

// Tests start hundreds of providers; each reuses the key a file keeps instead of making one.
TEST(ProviderSecretsTest, ReuseTheRsaKeyAFileKeepsAndMakeANewOneForADamagedFile) {
    const fs::path dir = makeTempDir();
    const std::string file = (dir / "key.pem").string();

    auto first = ProviderSecrets::generate(file);
    ASSERT_TRUE(first.ok());
    std::ifstream kept(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}),
              first.value().rsaPrivateKeyPem);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    auto second = ProviderSecrets::generate(file);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value().rsaPrivateKeyPem, first.value().rsaPrivateKeyPem);
    EXPECT_EQ(second.value().rsaPublicKeyPem, first.value().rsaPublicKeyPem);
    EXPECT_NE(second.value().aesGcmKeyHex, first.value().aesGcmKeyHex);  // the rest is new each run

    for (const char* damaged : {"", "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n"}) {
        std::ofstream(file, std::ios::trunc) << damaged;
        auto remade = ProviderSecrets::generate(file);
        ASSERT_TRUE(remade.ok());
        EXPECT_NE(remade.value().rsaPrivateKeyPem, first.value().rsaPrivateKeyPem);
        auto rsa = testing::readPrivateKey(remade.value().rsaPrivateKeyPem);
        ASSERT_TRUE(rsa);
        EXPECT_EQ(EVP_PKEY_get_bits(rsa.get()), 2048);
        EXPECT_EQ(ProviderSecrets::generate(file).value().rsaPrivateKeyPem,
                  remade.value().rsaPrivateKeyPem);
    }
    fs::remove_all(dir);
}

// Whatever the client accepts, a body goes out as it is (compressing each one cost the tests
// that run the app a quarter of their CPU time).
TEST_F(ProviderServerTest, SendsBodiesUncompressed) {
    auto plain = client();
    plain->set_decompress(false);
    auto result = plain->Get("/test/echo", {{"Accept-Encoding", "br, gzip, deflate"}});
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_FALSE(result->has_header("Content-Encoding"));
    EXPECT_EQ(parse(result), envelope(200, "OK", nlohmann::json{{"ok", true}}));
}

TEST_F(ProviderServerTest, RequiresAValidBearerToken) {
    const auto pair = server_->tokens().issue("user@example.com", 60s, 3600s);
    auto get = [&](const std::string& authorization) {
        httplib::Headers headers;
        if (!authorization.empty()) {
            headers.emplace("Authorization", authorization);
        }
        return client()->Get("/test/protected", headers);
    };

    auto granted = get("Bearer " + pair.accessToken);
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted->status, 200);
    EXPECT_EQ(parse(granted)["body"]["subject"], "user@example.com");

    struct Case {
        std::string authorization;
        std::string message;
    };
    for (const auto& [authorization, message] :
         {Case{"", "Missing access token"}, Case{"Bearer unknown", "Invalid access token"},
          Case{pair.accessToken, "Invalid access token"}}) {
        auto denied = get(authorization);
        ASSERT_TRUE(denied);
        EXPECT_EQ(denied->status, 401) << authorization;
        EXPECT_EQ(parse(denied), envelope(401, message)) << authorization;
    }

    clock_.advance(61s);
    auto expired = get("Bearer " + pair.accessToken);
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->status, 401);
    EXPECT_EQ(parse(expired), envelope(401, "Access token expired"));
    EXPECT_EQ(server_->tokens().checkRefresh(pair.refreshToken).validity,
              TokenIssuer::Validity::Valid);
}

TEST_F(ProviderServerTest, AppliesEachKindOfFault) {
    struct Case {
        nlohmann::json fault;
        int status;
        std::function<void(const std::string& body)> check;
    };
    const nlohmann::json normal = envelope(200, "OK", nlohmann::json{{"ok", true}});
    const std::vector<Case> cases = {
        {{{"http_status", 500}},
         500,
         [](const std::string& body) {
             EXPECT_EQ(nlohmann::json::parse(body)["header"]["response_code"], 500);
         }},
        {{{"envelope_code", 10000}},
         200,
         [](const std::string& body) {
             EXPECT_EQ(nlohmann::json::parse(body), envelope(10000, "Injected failure"));
         }},
        {{{"body", "malformed"}},
         200,
         [](const std::string& body) {
             EXPECT_FALSE(body.empty());
             EXPECT_TRUE(nlohmann::json::parse(body, nullptr, false).is_discarded());
         }},
        {{{"body", "empty"}}, 200, [](const std::string& body) { EXPECT_EQ(body, ""); }},
        {{{"delay_ms", 20}},
         200,
         [&normal](const std::string& body) { EXPECT_EQ(nlohmann::json::parse(body), normal); }},
    };
    auto control = client();
    for (const auto& [fault, status, check] : cases) {
        SCOPED_TRACE(fault.dump());
        nlohmann::json request = fault;
        request["path"] = "/test/echo";
        request["method"] = "GET";
        auto set = control->Post("/__control/faults", request.dump(), "application/json");
        ASSERT_TRUE(set);
        ASSERT_EQ(set->status, 200) << set->body;

        for (int i = 0; i < 2; ++i) {  // unlimited by default: applies every time
            auto result = client()->Get("/test/echo");
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, status);
            check(result->body);
        }
        ASSERT_TRUE(control->Delete("/__control/faults"));
        auto cleared = client()->Get("/test/echo");
        ASSERT_TRUE(cleared);
        EXPECT_EQ(parse(cleared), normal);
    }
}

TEST_F(ProviderServerTest, FaultWithTimesAppliesThatOftenAndOnlyToItsEndpoint) {
    auto set =
        client()->Post("/__control/faults", R"({"path":"/test/echo","http_status":503,"times":1})",
                       "application/json");
    ASSERT_TRUE(set);
    ASSERT_EQ(set->status, 200);

    EXPECT_EQ(client()->Get("/test/protected")->status, 401);  // another endpoint: untouched
    EXPECT_EQ(client()->Get("/test/echo")->status, 503);
    EXPECT_EQ(client()->Get("/test/echo")->status, 200);

    for (const char* invalid :
         {R"({"http_status":500})", R"({"path":"/x"})", R"({"path":"/x","body":"odd"})",
          R"({"path":"/x","http_status":500,"envelope_code":1})", "not json"}) {
        auto rejected = client()->Post("/__control/faults", invalid, "application/json");
        ASSERT_TRUE(rejected);
        EXPECT_EQ(rejected->status, 400) << invalid;
    }
}

// A held path answers once released, and other paths meanwhile; stopping the server lets a
// held request go.
TEST_F(ProviderServerTest, HeldPathAnswersOnlyOnceReleased) {
    server_->faults().hold("/test/echo");
    auto held = std::async(std::launch::async, [this] { return client()->Get("/test/echo"); });
    // The log records a request before it is held.
    while (server_->requestLog().size() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(client()->Get("/test/protected")->status, 401);
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    server_->faults().release("/test/echo");
    auto answer = held.get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(client()->Get("/test/echo")->status, 200);

    server_->faults().hold("/test/echo");
    auto cut = std::async(std::launch::async, [this] { return client()->Get("/test/echo"); });
    while (server_->requestLog().size() < 4)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_->stop();
    cut.get();  // returns, answered or not
}

TEST_F(ProviderServerTest, LogsRequestsButNotControlCalls) {
    httplib::Headers headers{{"X-Probe", "1"}};
    ASSERT_TRUE(
        client()->Post("/test/echo?username=ann", headers, R"({"a":1})", "application/json"));

    auto log = client()->Get("/__control/requests");
    ASSERT_TRUE(log);
    const auto entries = parse(log);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["method"], "POST");
    EXPECT_EQ(entries[0]["path"], "/test/echo");
    EXPECT_EQ(entries[0]["query"], (nlohmann::json{{"username", "ann"}}));
    EXPECT_EQ(entries[0]["headers"]["X-Probe"], "1");
    EXPECT_EQ(entries[0]["body"], R"({"a":1})");

    ASSERT_TRUE(client()->Delete("/__control/requests"));
    EXPECT_EQ(parse(client()->Get("/__control/requests")), nlohmann::json::array());
}

TEST_F(ProviderServerTest, StoresAnalyticsBatches) {
    const nlohmann::json batch = {{{"event", "app_open"}, {"properties", {{"token", "abcdef"}}}}};
    auto tracked = client()->Post("/analytics/track", batch.dump(), "application/json");
    ASSERT_TRUE(tracked);
    EXPECT_EQ(tracked->status, 200);
    ASSERT_TRUE(client()->Post("/analytics/track", "data=opaque", "text/plain"));

    auto stored = client()->Get("/__control/analytics");
    ASSERT_TRUE(stored);
    EXPECT_EQ(parse(stored), (nlohmann::json{batch, "data=opaque"}));
}

TEST_F(ProviderServerTest, ServesPlainHttpWhenAsked) {
    server_ = startServer(false);
    server_->get("/test/plain",
                 [](const ProviderRequest&, ProviderReply& reply) { reply.text("plain"); });
    httplib::Client plain("127.0.0.1", server_->port());
    auto result = plain.Get("/test/plain");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, "plain");

    auto config = DeploymentConfig::load(configPath_);
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config.value().value(DeploymentConfig::kScheme), "http");
    EXPECT_EQ(config.value().value(DeploymentConfig::kAnalyticsEndpoint),
              "http://127.0.0.1:" + std::to_string(server_->port()) + "/analytics/track");
}

}  // namespace
}  // namespace qox::provider
