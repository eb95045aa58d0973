// Refresh after 401/400, one re-send with the new token, coalesced refreshes.
#include "api_harness.h"

namespace qox::api::testing {
namespace {

using platform::HttpRequest;
using platform::RecordingHttpClient;
using Reply = RecordingHttpClient::Reply;

// Reads as the plain record and as the envelope alike.
constexpr const char* kFresh =
    R"({"name":"fresh","header":{"response_code":200,"message":"OK"},"body":{"name":"fresh"}})";

// Starts each test signed in with old-at and old-rt, so that a first request goes out with a token
// the fake service refuses. Tests then tell the stages apart by the Authorization header and the
// refresh URL.
class TokenRefreshTest : public ApiHarness {
  protected:
    // Overriding SetUp replaces the harness's own, so it is called by hand, and before signIn,
    // which works on what the harness holds.
    void SetUp() override {
        ApiHarness::SetUp();
        signIn("old-at", "old-rt");
    }
    // Picks the refresh calls out of everything sent, in order of sending. Its size is therefore
    // the number of refreshes, whichever request caused them.
    std::vector<HttpRequest> refreshes() const {
        std::vector<HttpRequest> out;
        for (const auto& r : http_->requests()) {
            if (r.url == "https://api.test/refresh/token") {
                out.push_back(r);
            }
        }
        return out;
    }
    // Answers like the service: the new token works, anything else is refused with `status`.
    void serve(int refusedStatus, std::string refreshBody) {
        // Captures by value, because the handler stays in the client after serve has returned and
        // its arguments are gone.
        http_->setHandler([refusedStatus, refreshBody](const HttpRequest& request) {
            if (request.url == "https://api.test/refresh/token") {
                return Reply::ok(refreshBody);
            }
            if (request.header("Authorization") == "Bearer new-at") {
                return Reply::ok(kFresh);
            }
            // Puts the refusal in both places, the envelope's header code and the HTTP status.
            return Reply::ok(envelope(refusedStatus, "Access token expired"), refusedStatus);
        });
    }
};

TEST_F(TokenRefreshTest, A401RefreshesAndSendsTheRequestOnceMoreWithTheNewToken) {
    serve(401, tokenReply("new-at", "new-rt"));
    auto result = getNow(Endpoint::UserInfo1);
    ASSERT_TRUE(result.ok()) << result.error().localizedDescription;
    EXPECT_EQ(result.value().name, "fresh");
    ASSERT_EQ(refreshes().size(), 1u);
    auto body = nlohmann::json::parse(refreshes()[0].body);
    EXPECT_EQ(body, (nlohmann::json{{"refresh_token", "old-rt"}, {"realm", "QoxVPN"}}));
    // The refresh identifies itself by the refresh token in its body and must not carry the
    // expired access token as well.
    EXPECT_FALSE(refreshes()[0].header("Authorization"));
    // The refresh too (its body is the refresh token): bounded in time, never sent elsewhere.
    for (const auto& sent : http_->requests()) {
        EXPECT_TRUE(sent.keepsRedirectsOnOrigin()) << sent.url;
        EXPECT_EQ(sent.deadline, Networking::kDefaultRequestDeadline) << sent.url;
    }
    EXPECT_EQ(http_->requests().size(), 3u);  // the request, the refresh, the re-send
    EXPECT_EQ(tokens_->accessToken(), "new-at");
    EXPECT_EQ(tokens_->refreshToken(), "new-rt");
    // The refreshed token is also stored under a key made of a fixed prefix and the endpoint's
    // scope. UserInfo1 adds nothing to the prefix, while StorePlans in the next test adds
    // "dialer-api/payment".
    EXPECT_EQ(userInfo_->storedApiTokens().at("PRODUCTION_API_"), "new-at");
}

TEST_F(TokenRefreshTest, A400AlsoRefreshesAndTheScopeNamesTheKeychainItem) {
    serve(400, tokenReply("new-at", "new-rt"));
    ASSERT_TRUE(postNow(Endpoint::StorePlans).ok());
    EXPECT_EQ(refreshes().size(), 1u);
    EXPECT_EQ(userInfo_->storedApiTokens().at("PRODUCTION_API_dialer-api/payment"), "new-at");
}

// The refresh works but the new token is refused too. Three requests are the limit: the original,
// the refresh and one re-send. Without that stop, a locked account would refresh and retry without
// end.
TEST_F(TokenRefreshTest, ATokenStillRefusedAfterTheRefreshIsNotSentAgain) {
    http_->setHandler([](const HttpRequest& request) {
        if (request.url == "https://api.test/refresh/token") {
            return Reply::ok(tokenReply("new-at", "new-rt"));
        }
        return Reply::ok(envelope(401, "Account locked"), 401);
    });
    auto result = getNow(Endpoint::UserInfo1);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, 401);
    EXPECT_EQ(result.error().localizedDescription, "Account locked");
    EXPECT_EQ(refreshes().size(), 1u);
    EXPECT_EQ(http_->requests().size(), 3u);
}

TEST_F(TokenRefreshTest, AFailedRefreshEndsTheRequestWithItsOwnErrorAndKeepsTheTokens) {
    const std::string header = R"({"header":{"response_code":200,"message":"OK"},)";
    // The replies fail at different depths: text that is not JSON, a body with no code, a code
    // that cannot be read, one that holds no oem-at, and one whose oem-at is a number instead of
    // text.
    for (const std::string& refresh :
         {std::string(""), std::string("not json"), header + R"("body":{}})",
          header + R"("body":{"code":""}})", header + R"("body":{"code":"garbage"}})",
          header + R"("body":{"code":"plain:{\"oem-rt\":\"x\"}"}})",
          header + R"("body":{"code":"plain:{\"oem-at\":5}"}})"}) {
        // A new client for each reply keeps the request count per case, and rebuild is needed for
        // the networking object to use it.
        http_ = std::make_shared<RecordingHttpClient>();
        rebuild();
        serve(401, refresh);
        auto result = getNow(Endpoint::UserInfo1);
        ASSERT_FALSE(result.ok()) << refresh;
        EXPECT_EQ(result.error().code, 401) << refresh;
        EXPECT_EQ(tokens_->accessToken(), "old-at") << refresh;
        // Two requests are the original and the refresh. With no new token there is nothing to
        // send again, and the caller gets the original 401.
        EXPECT_EQ(http_->requests().size(), 2u) << refresh;
    }
}

// Covers both halves of the rule: a 500 on an endpoint that can refresh, then a 401 on two
// endpoints that must not.
TEST_F(TokenRefreshTest, OtherFailuresAndOtherHostsNeverRefresh) {
    http_->setHandler([](const HttpRequest&) { return Reply::ok(envelope(500, "down"), 500); });
    EXPECT_FALSE(getNow(Endpoint::UserInfo1).ok());
    http_->setHandler([](const HttpRequest&) { return Reply::ok("{}", 401); });
    EXPECT_FALSE(getNow(Endpoint::DownloadRemoteConfig).ok());
    EXPECT_FALSE(postNow<NamedRecord>(Endpoint::authToken).ok());
    EXPECT_TRUE(refreshes().empty());
}

// With no handler set, requests wait in the client until the test completes them, which lets all
// four fail before the refresh is answered. A refresh per failure would show as four calls instead
// of one.
TEST_F(TokenRefreshTest, RequestsFailingTogetherShareOneRefreshAndAreAllSentAgain) {
    constexpr int kRequests = 4;
    std::vector<std::optional<Result<NamedRecord>>> results(kRequests);
    for (int i = 0; i < kRequests; ++i) {
        networking_->get<NamedRecord>(Endpoint::UserInfo1, std::nullopt, std::nullopt,
                                      [&results, i](Result<NamedRecord> r) { results[i] = r; });
    }
    // All four go out with the old token and wait; each is refused.
    ASSERT_EQ(http_->waiting(), static_cast<std::size_t>(kRequests));
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_TRUE(http_->completeNext(Reply::ok(envelope(401, "expired"), 401)));
    }
    queue_->drain();
    ASSERT_EQ(refreshes().size(), 1u);
    ASSERT_TRUE(http_->completeNext(Reply::ok(tokenReply("new-at", "new-rt"))));
    queue_->drain();
    ASSERT_EQ(http_->waiting(), static_cast<std::size_t>(kRequests));
    for (int i = 0; i < kRequests; ++i) {
        // Requests 0 to 3 are the originals and 4 is the refresh, so the re-sends start at 4 + 1 =
        // 5 and end at 8.
        EXPECT_EQ(http_->requests()[kRequests + 1 + i].header("Authorization"), "Bearer new-at");
        ASSERT_TRUE(http_->completeNext(Reply::ok(kFresh)));
    }
    queue_->drain();
    for (const auto& result : results) {
        // An empty optional means the callback never ran, so this checks that each caller was
        // answered as well as that it succeeded.
        ASSERT_TRUE(result && result->ok());
    }
    EXPECT_EQ(refreshes().size(), 1u);
}

}  // namespace
}  // namespace qox::api::testing
