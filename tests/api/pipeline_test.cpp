// Failover, reachability announcements and the download's time estimate.
#include "api_harness.h"

#include <cmath>

namespace qox::api::testing {
namespace {

using platform::HttpRequest;
using Reply = platform::RecordingHttpClient::Reply;

class PipelineTest : public ApiHarness {};

TEST_F(PipelineTest, FailuresWithoutAUsableAnswerTryTheNextDomainsThenReportOnce) {
    domainFronting_ = std::make_shared<DomainFronting>();
    // One alternative domain, so the most that can be sent is the original request and one repeat.
    domainFronting_->domainData = BaseURL{0, {Domain{"auth.a", "svc.a"}}};
    rebuild();
    // The body is not JSON and the status is 503, so the reply holds no answer to pass on and the
    // next domain is tried.
    http_->setHandler([](const HttpRequest&) { return Reply::ok("busy", 503); });
    int calls = 0;
    networking_->get<NamedRecord>(Endpoint::PortForwarding, std::nullopt, std::nullopt,
                                  [&](Result<NamedRecord>) { ++calls; });
    queue_->drain();
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(http_->requests().size(), 2u);
    // rfind with position 0 tests for a prefix; the query that follows is not compared.
    EXPECT_EQ(http_->requests()[1].url.rfind("https://svc.a/QoxVPN/user/portforwarding/v3?", 0),
              0u);
    // This new store has an empty fallback, so "svc.a" can only have been read from the defaults,
    // where the switch of domain was saved.
    EXPECT_EQ(ActiveDomainStore(defaults_, {}).activeDomain().servicesUrl, "svc.a");
    // Two attempts give one event, and it names the host of the first attempt.
    ASSERT_EQ(events_->events().size(), 1u);
    EXPECT_EQ(events_->events()[0].host, "api.test");

    // Without a list (this application's state) nothing is re-sent.
    domainFronting_.reset();
    rebuild();
    // A new client starts with an empty request list, so the count below covers this part alone.
    // The second rebuild hands it to Networking.
    http_ = std::make_shared<platform::RecordingHttpClient>();
    rebuild();
    http_->setHandler([](const HttpRequest&) { return Reply::failure(-1001); });
    auto result = getNow(Endpoint::PortForwarding);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, -1001);
    EXPECT_EQ(http_->requests().size(), 1u);
}

TEST_F(PipelineTest, TenRequestsGiveTenCompletionsEachFollowedByItsEvent) {
    // The reply has a body but no header member, and that is enough for the envelope type to
    // decode.
    http_->setHandler([](const HttpRequest&) { return Reply::ok(R"({"body":{"name":"x"}})"); });
    std::vector<std::size_t> eventsAtCompletion;
    for (int i = 0; i < 10; ++i) {
        networking_->get<HttpResponseModel<NamedRecord>>(
            Endpoint::UserInfo1, std::nullopt, std::nullopt,
            [&](Result<HttpResponseModel<NamedRecord>> r) {
                EXPECT_TRUE(r.ok());
                // Records how many events existed when this completion ran. The third completion
                // must see 2, so its own event comes after it and before the next completion.
                eventsAtCompletion.push_back(events_->events().size());
            });
    }
    queue_->drain();
    ASSERT_EQ(eventsAtCompletion.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(eventsAtCompletion[i], i);
    }
    EXPECT_EQ(events_->events().size(), 10u);
}

// Feeds status changes to the listener and compares the posted notifications, in order, with the
// expected list. Each case ends with a drop and a recovery under the tunnel.
TEST_F(PipelineTest, ReachabilityPostsSwallowTheFirstReachableReportAndRecoveriesUnderTheTunnel) {
    using S = platform::ReachabilityStatus;
    struct Case {
        const char* name;
        S atStart;
        std::vector<S> changes;
        std::vector<bool> posts;
    };
    // Unknown is announced as not reachable, and a repeated reachable is announced again. In the
    // first case the start is silent, then the four changes post false, true, true, false. Only a
    // reachable report at the very start is swallowed.
    const std::vector<Case> cases{
        // Online at start: that report is the swallowed one, so the first recovery is heard.
        {"online start",
         S::reachable,
         {S::notReachable, S::reachable, S::reachable, S::unknown},
         {false, true, true, false}},
        {"online start, no change", S::reachable, {}, {}},
        // Offline at start: announced, and so is the recovery.
        {"offline start",
         S::notReachable,
         {S::reachable, S::notReachable, S::reachable},
         {false, true, false, true}},
        {"unknown start", S::unknown, {S::reachable, S::reachable}, {false, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Networking per case, because whether the first report was already swallowed is
        // state that must not carry over.
        rebuild();
        // The previous case left this at connected, which would silence recoveries.
        vpnStatus_ = 0;
        std::vector<bool> posts;
        // Scoped to this pass of the loop, so the observer is gone before the vector it writes to.
        const auto observer = center_.addScopedObserver(
            Networking::kReachabilityChangedNotification, [&](const platform::Notification& n) {
                posts.push_back(std::any_cast<nlohmann::json>(n.object)["reachable"].get<bool>());
            });
        auto reachability = std::make_shared<platform::FakeReachability>(c.atStart);
        networking_->startListening(reachability);
        // Delivers the report of the starting status before any change is made.
        queue_->drain();
        for (S status : c.changes) {
            reachability->setStatus(status);
            queue_->drain();
        }
        // A recovery while the tunnel is up is not announced; a drop still is.
        vpnStatus_ = Networking::kVpnStatusConnected;
        reachability->setStatus(S::notReachable);
        reachability->setStatus(S::reachable);
        queue_->drain();
        auto expected = c.posts;
        // One entry for two changes: the drop is posted, the recovery is not. The online case
        // therefore ends as false, true, true, false, false.
        expected.push_back(false);
        EXPECT_EQ(posts, expected);
    }
}

// A download is bounded by what its file can be: the package's cap, the signature's far smaller.
TEST_F(PipelineTest, DownloadsAreBoundedByWhatTheirFileCanBe) {
    http_->setHandler([](const HttpRequest&) { return Reply::ok(std::string(2048, 's')); });
    // The order fixes which request is which below: the package is first, the signature second.
    for (auto endpoint : {Endpoint::DownloadUpdate, Endpoint::DownloadUpdateSignature}) {
        networking_->download(endpoint, nullptr, [](Result<std::string>) {});
    }
    queue_->drain();
    ASSERT_EQ(http_->requests().size(), 2u);
    // The braces make the product 64-bit; 2147483648 does not fit in a 32-bit int.
    EXPECT_EQ(http_->requests()[0].maxBodyBytes, std::int64_t{2} * 1024 * 1024 * 1024);
    EXPECT_EQ(http_->requests()[1].maxBodyBytes, 1024 * 1024);
}

TEST(DownloadEstimate, SecondsLeft) {
    EXPECT_EQ(Networking::estimatedSecondsLeft(0.5, 10), 10);
    // Ten seconds for 0.8 of the file means 12.5 in total, so 2.5 remain, given as 3.
    EXPECT_EQ(Networking::estimatedSecondsLeft(0.8, 10), 3);
    EXPECT_TRUE(std::isinf(Networking::estimatedSecondsLeft(0.0, 10)));
    // With no progress and no time passed there is no ratio to work from. NaN is unequal to
    // itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(Networking::estimatedSecondsLeft(0.0, 0)));
}

}  // namespace
}  // namespace qox::api::testing
