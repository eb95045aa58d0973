/*
 * Runs the SDK's connection manager against a provider server in the same process, then tests the
 * HTTP client transport on its own. In the fixture, outcomes reach one event log by two routes:
 * the callbacks passed with a request, and the delegate that reports the later course of a
 * connection. Tests change the provider's behaviour through control endpoints or fault settings,
 * start a request and wait for the log entry that tells its outcome. The transport test uses no
 * network: it replays prepared replies and drains the main queue by hand.
 */
#include "sdk/sdk_backend.h"

#include "../platform/temp_dir.h"
#include "platform/manual_main_queue.h"
#include "platform/recording_http_client.h"
#include "provider/inventory_generator.h"
#include "provider/inventory_routes.h"
#include "provider/provider_server.h"
#include "provider_key.h"
#include "sdk/connection_manager.h"
#include "sdk/http_client_transport.h"
#include "sdk/sdk_errors.h"
#include "sdk_test_support.h"

#include <gtest/gtest.h>

namespace qox::sdk {
namespace {

using testing::EventLog;
using testing::RecordingDelegate;

// The SDK against the in-process stand-in provider over real HTTP on loopback.
class ProviderBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        provider::ProviderOptions options;
        options.stateDir = (temp_.path() / "state").string();
        options.rsaKeyFile = qox::testing::sharedProviderKeyFile();
        // The control client below is made from a host and a port alone, which in httplib means
        // plain HTTP.
        options.tls = false;
        server_ = std::make_unique<provider::ProviderServer>(options);
        // Shared with the routes, so a test can read the recorded sessions directly while the
        // server runs. The seed is fixed, which keeps the country names and their order the same
        // in each run.
        inventory_ = std::make_shared<provider::InventoryService>(
            provider::generateInventory({4, 8, 2, 0}, 5));
        provider::registerInventoryRoutes(*server_, inventory_);
        // The routes are in place before the server starts, and the port and base URL are read
        // only after the start has succeeded.
        ASSERT_TRUE(server_->start().ok());
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());

        auto backend = std::make_shared<ProviderSdkBackend>(
            std::make_shared<testing::HttplibTransport>(), server_->baseUrl() + "/sdk/inventory");
        manager_ = ConnectionManager::create(backend, SdkTimings::immediate());
        manager_->configure(testing::validConfiguration());
        manager_->setDelegate(delegate_);
        // AWrongCredentialFailsTheDial gives the provider a different password for this user, so
        // that this one no longer matches.
        manager_->setCredential({"vpnuser", "right"});
    }
    // The manager is released before the server stops, so that it is not left talking to a closed
    // port.
    void TearDown() override {
        manager_.reset();
        server_->stop();
    }

    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with the
    // provider unchanged.
    void post(const std::string& path, const nlohmann::json& body) {
        auto result = client_->Post(path, body.dump(), "application/json");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << result->body;
    }

    // Returns without waiting for the outcome. "accepted" or "error N" comes from the callbacks
    // here, while "connected" or "dial error N" comes from the delegate, so a dial can fail after
    // its request was accepted.
    void connectTo(const std::string& code) {
        Country country;
        country.code = code;
        manager_->connect(
            ConnectionProperties::forCountry(country, ProtocolRecord("IKEV")),
            [this](const auto&) { log_.add("accepted"); },
            [this](const std::optional<Error>& error) {
                log_.add("error " + std::to_string(error->code));
            });
    }

    platform::testing::TempDir temp_;
    std::unique_ptr<provider::ProviderServer> server_;
    std::shared_ptr<provider::InventoryService> inventory_;
    std::unique_ptr<httplib::Client> client_;
    // Must stay above delegate_, which keeps a reference to it: members are built in this order
    // and destroyed in reverse.
    EventLog log_;
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>(log_);
    std::shared_ptr<ConnectionManager> manager_;
};

TEST_F(ProviderBackendTest, CountriesComeFromTheInventoryEndpoint) {
    std::optional<std::vector<Country>> countries;
    manager_->countries(
        [&](const auto& list) {
            // Stored before the log entry is added. The waiting test reads the list as soon as it
            // sees the entry, and the log's mutex makes this write visible to it.
            countries = list;
            log_.add("countries");
        },
        [this](const Error&) { log_.add("failed"); });
    ASSERT_TRUE(log_.waitFor("countries"));
    ASSERT_EQ(countries->size(), 4u);
    EXPECT_EQ(countries->front().name, "United States");

    // A broken endpoint is a failure, never an empty success; a later request tries again.
    auto fresh = ConnectionManager::create(
        std::make_shared<ProviderSdkBackend>(std::make_shared<testing::HttplibTransport>(),
                                             server_->baseUrl() + "/sdk/inventory"),
        SdkTimings::immediate());
    // Two ways to break the endpoint: the first pass sends a malformed body, and the second,
    // marked by Normal, sends status 503 instead. Both must end in the same error code.
    for (auto body : {provider::Fault::Body::Malformed, provider::Fault::Body::Normal}) {
        provider::Fault fault;
        fault.path = "/sdk/inventory";
        if (body == provider::Fault::Body::Normal) {
            fault.httpStatus = 503;
        } else {
            fault.body = body;
        }
        server_->faults().set(fault);
        std::optional<Error> failure;
        fresh->countries([this](const auto&) { log_.add("unexpected"); },
                         [&](const Error& error) {
                             failure = error;
                             log_.add("fresh failed");
                         });
        // The log is not cleared between passes, so the second pass has to wait for two entries.
        // Waiting for one would succeed at once on the entry of the first pass, before the new
        // failure arrived.
        ASSERT_TRUE(log_.waitFor("fresh failed", body == provider::Fault::Body::Normal ? 2 : 1));
        EXPECT_EQ(failure->code, sdk_error::kInventoryUnavailable);
        server_->faults().clear();
    }
    fresh->countries([this](const auto&) { log_.add("fresh countries"); },
                     [this](const Error&) { log_.add("unexpected"); });
    ASSERT_TRUE(log_.waitFor("fresh countries"));
    // The same word is logged for a success during a fault and for a failure after the faults are
    // cleared, so one check covers both.
    EXPECT_TRUE(log_.matching("unexpected").empty());
}

TEST_F(ProviderBackendTest, ControlEndpointSpoilsTheNextDials) {
    // The plan holds for one dial: the first connection gets error 5200 and the second one goes
    // through.
    post("/__control/sdk/faults", {{"plan", {{"dial_error", 5200}}}, {"times", 1}});
    connectTo("DE");
    ASSERT_TRUE(log_.waitFor("dial error 5200"));
    connectTo("DE");
    ASSERT_TRUE(log_.waitFor("connected"));
    // Both requests count as accepted, including the one whose dial failed.
    EXPECT_EQ(log_.matching("accepted").size(), 2u);

    // Invalid plans are refused with the reason.
    auto refused = client_->Post("/__control/sdk/faults", R"({"plan": {"redials": "many"}})",
                                 "application/json");
    // Sent directly, because post() insists on status 200 and this request must be refused.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
}

TEST_F(ProviderBackendTest, AWrongCredentialFailsTheDial) {
    post("/__control/sdk/credentials", {{"username", "vpnuser"}, {"password", "other"}});
    connectTo("GB");
    ASSERT_TRUE(log_.waitFor("dial error 5003"));
    // The wrong password shows up only in the dial: the request itself was accepted.
    EXPECT_EQ(log_.matching("accepted").size(), 1u);
    EXPECT_EQ(manager_->status(), vpn_status::kDisconnected);

    const auto sessions = inventory_->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_FALSE(sessions[0]["accepted"].get<bool>());
    // The session record tells that the attempt was refused but must not keep the password that
    // was sent.
    EXPECT_FALSE(sessions[0].contains("password"));
}

TEST(HttpClientTransportTest, MapsRepliesAndTransportFailures) {
    auto queue = std::make_shared<platform::ManualMainQueue>();
    // This setting is shared by the whole process, so the last line of the test sets it to null
    // again; otherwise later tests would meet this queue.
    platform::MainQueue::setBackend(queue);
    auto client = std::make_shared<platform::RecordingHttpClient>();
    // Replies are used up in the order of the sends below. A 401 is still a reply and gives "401 "
    // with an empty body after the space; only the third, a transport failure, becomes an error.
    client->enqueue(platform::RecordingHttpClient::Reply::ok(R"({"countries": []})", 200));
    client->enqueue(platform::RecordingHttpClient::Reply::ok("", 401));
    client->enqueue(platform::RecordingHttpClient::Reply::failure(-1004));
    HttpClientTransport transport(client);

    std::vector<std::string> outcomes;
    auto record = [&](Result<SdkTransport::Reply> reply) {
        outcomes.push_back(reply ? std::to_string(reply.value().status) + " " + reply.value().body
                                 : "error " + std::to_string(reply.error().code));
    };
    transport.send({"GET", "https://127.0.0.1:1/sdk/inventory", "", std::chrono::seconds(5)},
                   record);
    transport.send(
        {"POST", "https://127.0.0.1:1/sdk/session", R"({"username":"u"})", std::chrono::seconds(5)},
        record);
    transport.send({"GET", "https://127.0.0.1:1/sdk/inventory", "", std::chrono::seconds(5)},
                   record);
    // Outcomes are delivered through the main queue, so nothing arrives until the test drains it.
    ASSERT_TRUE(queue->drainUntil([&] { return outcomes.size() == 3; }));
    EXPECT_EQ(outcomes,
              (std::vector<std::string>{R"(200 {"countries": []})", "401 ", "error -1004"}));
    const auto requests = client->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].method, "POST");
    // The test passes no header, so the transport must add this one itself.
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    // The session body holds the VPN credentials: it must not follow a redirect elsewhere.
    EXPECT_TRUE(requests[1].keepsRedirectsOnOrigin());
    EXPECT_FALSE(requests[0].keepsRedirectsOnOrigin());
    platform::MainQueue::setBackend(nullptr);
}

}  // namespace
}  // namespace qox::sdk
