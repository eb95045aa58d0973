// The overall deadline of an API request: a reply that trickles in fast enough to never be idle
// still ends, once, with the time-out error.
#include "provider_api_fixture.h"

#include "platform/main_queue.h"
#include "stalling_server.h"

namespace qox::api {
namespace {

using namespace testing;
using test_support::StallingServer;
using Profile = HttpResponseModel<ProfileResponseModel>;

class DeadlineTest : public ProviderApiFixture {};

TEST_F(DeadlineTest, ATricklingReplyFailsOnceWithTheTimeOutAtTheDeadline) {
    StallingServer trickling(StallingServer::Stage::trickle, 50ms);
    ApiHosts hosts = hosts_;
    hosts.scheme = "http";
    hosts.api = hosts.auth = "127.0.0.1:" + std::to_string(trickling.port());
    auto deps = dependencies(hosts);
    deps.requestTimeout = 400ms;  // a byte arrives every 50 ms: never idle that long
    deps.requestDeadline = 800ms;
    auto networking = Networking::create(std::move(deps));

    std::vector<Error> failures;
    int successes = 0;
    networking->get<Profile>(Endpoint::UserInfo1, std::nullopt, std::nullopt,
                             [&](Result<Profile> r) {
                                 if (r.ok()) {
                                     ++successes;
                                 } else {
                                     failures.push_back(r.error());
                                 }
                             });
    ASSERT_TRUE(waitFor([&] { return successes + failures.size() > 0; }));
    bool settled = false;
    platform::MainQueue::async([&] { settled = true; });
    ASSERT_TRUE(waitFor([&] { return settled; }));
    EXPECT_EQ(successes, 0);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, platform::url_error::kTimedOut);
    EXPECT_EQ(failures[0].localizedDescription, Networking::errorMessage(-1001));
    EXPECT_EQ(trickling.requests(), 1);
}

}  // namespace
}  // namespace qox::api
