// Tear-down of Networking and its HTTP client with requests stalled at each stage: every pending
// completion runs once with the cancelled error, nothing runs after, and Qt sees no misuse of
// deleted objects. Run it under the asan preset as well.
#include "provider_api_fixture.h"

#include "platform/main_queue.h"
#include "qt_message_capture.h"
#include "stalling_server.h"

namespace qox::api {
namespace {

using namespace testing;
using test_support::StallingServer;
using Profile = HttpResponseModel<ProfileResponseModel>;

void settleQueue() {
    bool reached = false;
    platform::MainQueue::async([&] { reached = true; });
    ASSERT_TRUE(waitFor([&] { return reached; }));
}

class TeardownTest : public ProviderApiFixture {};

TEST_F(TeardownTest, PendingCompletionsRunOnceWithCancelledAtEveryStage) {
    signIn();
    constexpr int kRequests = 2;
    enum class Stage { connecting, headers, body, refresh };
    for (Stage stage : {Stage::connecting, Stage::body, Stage::headers, Stage::refresh}) {
        SCOPED_TRACE(static_cast<int>(stage));
        std::unique_ptr<StallingServer> stalling;
        ApiHosts hosts = hosts_;
        std::function<bool()> stalled;
        switch (stage) {
            case Stage::connecting:  // the TLS handshake never completes
                stalling = std::make_unique<StallingServer>(StallingServer::Stage::connecting);
                hosts.auth = "127.0.0.1:" + std::to_string(stalling->port());
                stalled = [&] { return stalling->connections() > 0; };
                break;
            case Stage::body:
                stalling = std::make_unique<StallingServer>(StallingServer::Stage::body);
                hosts.scheme = "http";
                hosts.auth = "127.0.0.1:" + std::to_string(stalling->port());
                stalled = [&] { return stalling->requests() > 0; };
                break;
            case Stage::headers: {
                provider::Fault silent;
                silent.path = "/QoxVPN/user/profile";
                silent.delay = 60s;  // cut short when the server stops
                silent.times = kRequests;
                server_->faults().set(silent);
                stalled = [&] { return !requestsTo("/QoxVPN/user/profile").empty(); };
                break;
            }
            case Stage::refresh: {
                provider::Fault silent;
                silent.path = "/refresh/token";
                silent.delay = 60s;
                server_->faults().set(silent);
                advance(601s);  // the profile answers 401 and starts a refresh
                stalled = [&] { return !requestsTo("/refresh/token").empty(); };
                break;
            }
        }
        // The profile goes to the sign-in host; the API host takes part for the refresh.
        hosts.api = hosts.auth;
        const std::string tokenBefore = tokens_->accessToken();
        const std::size_t eventsBefore = events_->events().size();
        server_->requestLog().clear();

        auto deps = dependencies(hosts);
        auto created =
            platform::QtHttpClient::create(platform::DeploymentConfig(server_->deploymentConfig()));
        ASSERT_TRUE(created.ok());
        std::shared_ptr<platform::QtHttpClient> client = created.value();
        deps.http = client;
        deps.requestTimeout = 60s;
        auto networking = Networking::create(std::move(deps));
        std::vector<std::vector<long>> outcomes(kRequests);
        for (auto& outcome : outcomes) {
            networking->get<Profile>(
                Endpoint::UserInfo1, std::nullopt, std::nullopt,
                [&outcome](Result<Profile> r) { outcome.push_back(r.ok() ? 0 : r.error().code); });
        }
        ASSERT_TRUE(waitFor(stalled));

        const test_support::QtMessageCapture qtMessages;
        networking.reset();
        client.reset();
        ASSERT_TRUE(waitFor([&] {
            return std::all_of(outcomes.begin(), outcomes.end(),
                               [](const auto& o) { return !o.empty(); });
        }));
        settleQueue();
        for (const auto& outcome : outcomes) {
            EXPECT_EQ(outcome, std::vector<long>{platform::url_error::kCancelled});
        }
        EXPECT_EQ(events_->events().size(), eventsBefore);
        EXPECT_EQ(tokens_->accessToken(), tokenBefore);
        // Qt itself may note an abort racing a reply's own error mid-body; that is harmless.
        // Anything else (a deleted object in use, a parent gone) is a fault.
        std::vector<std::string> faults;
        for (const auto& warning : qtMessages.warnings()) {
            if (std::string(warning).find("must only be called once") == std::string::npos) {
                faults.push_back(std::string(warning));
            }
        }
        EXPECT_TRUE(faults.empty()) << faults.front();
        server_->faults().clear();
    }
}

}  // namespace
}  // namespace qox::api
