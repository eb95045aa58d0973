/*
 * Asks the countries model whether a dedicated address is connected, and checks both the request
 * sent and the answer handed back. A test queues a canned HTTP reply, then calls a helper that
 * builds a fresh model, sends the question and drains the harness queue until the callback has
 * run. The reply has to be queued before the question, since the helper waits for the answer.
 */
#include "api_harness.h"
#include "catalogue/countries_model.h"
#include "catalogue_test_support.h"

#include <gtest/gtest.h>

namespace qox::catalogue {
namespace {

using Reply = platform::RecordingHttpClient::Reply;

class DedicatedIPStatusTest : public api::testing::ApiHarness {
  protected:
    std::optional<Result<std::optional<bool>>> ask(const std::string& ip) {
        auto model =
            CountriesModel::create({networking_, nullptr, nullptr, stores_.preferences, nullptr,
                                    nullptr, nullptr, &stores_.stores.center, nullptr});
        std::optional<Result<std::optional<bool>>> answer;
        model->checkDedicatedIPStatus(
            ip, [&](Result<std::optional<bool>> result) { answer.emplace(std::move(result)); });
        // A fatal ASSERT cannot be used in a method that returns a value, so a wait that gives up
        // is recorded here and the empty answer goes back for the caller to check.
        EXPECT_TRUE(queue_->drainUntil([&] { return answer.has_value(); }));
        return answer;
    }
    std::string lastUrl() const { return http_->requests().back().url; }

    test::CatalogueFixture stores_;
};

TEST_F(DedicatedIPStatusTest, SendsTheVpnUserAndAddressAndHandsOverTheReply) {
    http_->enqueue(Reply::ok(R"({"body": {"connected": true}})"));
    auto answer = ask("10.1.2.3");
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(answer->value(), std::optional<bool>(true));
    EXPECT_NE(lastUrl().find("/status/dedicated/ip?"), std::string::npos) << lastUrl();
    EXPECT_NE(lastUrl().find("vpn_username=alice"), std::string::npos) << lastUrl();
    EXPECT_NE(lastUrl().find("dedicated_ip=10.1.2.3"), std::string::npos) << lastUrl();

    // No stored VPN user: the parameter goes as empty text. No value in the reply: none.
    (void)stores_.stores.defaults->removeObject("UserPreferences.vpnUsername");
    http_->enqueue(Reply::ok(R"({"body": {}})"));
    answer = ask("10.1.2.3");
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(answer->value(), std::nullopt);
    // Matching the end of the address proves both that the value is empty and that this parameter
    // comes last.
    EXPECT_TRUE(lastUrl().ends_with("&vpn_username=")) << lastUrl();
}

TEST_F(DedicatedIPStatusTest, MalformedRepliesAndTransportFailuresReachTheCaller) {
    // Text in place of a boolean has to arrive as an error, unlike the missing value above, which
    // is a success without a value.
    http_->enqueue(Reply::ok(R"({"body": {"connected": "yes"}})"));
    auto answer = ask("10.1.2.3");
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok());

    Reply offline;
    offline.error = Error{"NSURLErrorDomain", -1009, "offline", {}};
    http_->enqueue(offline);
    answer = ask("10.1.2.3");
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().code, -1009);
}

}  // namespace
}  // namespace qox::catalogue
