// The HTTP client against the stand-in provider over real TLS: its generated authority is
// trusted only when the deployment names it.
#include "platform/qt/qt_http_client.h"

#include "provider/provider_server.h"
#include "provider_key.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace qox::platform {
namespace {

// Starts a TLS server with its own state folder for each test. The client is left to the tests,
// since which authorities it trusts is what they vary.
class QtHttpClientTlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process number keeps test processes running at the same time out of each other's
        // folder.
        state_ = std::filesystem::temp_directory_path() / ("qox-tls-" + std::to_string(::getpid()));
        provider::ProviderOptions options;
        options.stateDir = state_.string();
        options.rsaKeyFile = qox::testing::sharedProviderKeyFile();
        server_ = std::make_unique<provider::ProviderServer>(options);
        server_->get("/hello", [](const provider::ProviderRequest&, provider::ProviderReply& r) {
            r.json({{"greeting", "hi"}});
        });
        // The port and the deployment settings are read only after this, once the server is up.
        ASSERT_TRUE(server_->start().ok());
    }
    // The server is stopped before its folder is removed, so it does not lose files while running.
    void TearDown() override {
        server_->stop();
        std::filesystem::remove_all(state_);
    }

    // The host is a parameter because the certificate is checked against the name in the URL,
    // while the port leads to the same server.
    DataResponse get(HttpClient& client, const std::string& host) {
        HttpRequest request;
        request.url = "https://" + host + ":" + std::to_string(server_->port()) + "/hello";
        std::optional<DataResponse> result;
        client.send(request, nullptr, true, [&](DataResponse r) { result = std::move(r); });
        EXPECT_TRUE(testing::waitFor([&] { return result.has_value(); }));
        return result.value_or(DataResponse{});
    }

    std::filesystem::path state_;
    std::unique_ptr<provider::ProviderServer> server_;
};

TEST_F(QtHttpClientTlsTest, TrustsTheDeploymentsAuthorityForBothNames) {
    auto client = QtHttpClient::create(DeploymentConfig(server_->deploymentConfig()));
    ASSERT_TRUE(client.ok()) << client.error().localizedDescription;
    // One certificate has to match both the address and the name.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        auto reply = get(*client.value(), host);
        ASSERT_FALSE(reply.error.has_value()) << host << ": " << reply.error->localizedDescription;
        ASSERT_TRUE(reply.response.has_value());
        EXPECT_EQ(reply.response->statusCode, 200);
        EXPECT_NE(reply.data.find("hi"), std::string::npos);
    }
}

TEST_F(QtHttpClientTlsTest, RefusesTheServerWithoutTheAuthority) {
    auto client = QtHttpClient::create(QtHttpClient::Options{});
    ASSERT_TRUE(client.ok());
    auto reply = get(*client.value(), "127.0.0.1");
    ASSERT_TRUE(reply.error.has_value());
    // The default options do not name the generated authority, so the handshake fails before any
    // HTTP reply.
    EXPECT_EQ(reply.error->code, url_error::kSecureConnectionFailed);
}

// The authorities are parsed at the first request, not at start: a file that only looks like
// PEM fails that request (and the next) with the reason, and nothing is sent.
TEST_F(QtHttpClientTlsTest, AnAuthorityFileThatDoesNotParseFailsTheFirstRequest) {
    const auto file = state_ / "broken.pem";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // client reads it. Both markers are present, which is enough to pass the check at creation.
    std::ofstream(file) << "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n";
    auto client = QtHttpClient::create(QtHttpClient::Options{file.string()});
    ASSERT_TRUE(client.ok()) << client.error().localizedDescription;
    // The second round shows that the failure is remembered, and that the client does not go on
    // without the authority.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto reply = get(*client.value(), "127.0.0.1");
        ASSERT_TRUE(reply.error.has_value());
        EXPECT_NE(reply.error->localizedDescription.find("No PEM certificate"), std::string::npos)
            << reply.error->localizedDescription;
        EXPECT_FALSE(reply.response.has_value());
    }
}

// Goes through the deployment settings and not the options, and needs no server because creation
// itself must fail.
TEST(QtHttpClientCreate, AnUnreadableAuthorityFileIsAnError) {
    nlohmann::json values = {{std::string(DeploymentConfig::kExtraCaFile), "/nonexistent/ca.pem"}};
    EXPECT_FALSE(QtHttpClient::create(DeploymentConfig(values)).ok());
}

}  // namespace
}  // namespace qox::platform
