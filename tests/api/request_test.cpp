// Parameters, headers and log masking of requests, over the recording HTTP double.
#include "api_harness.h"

#include "platform/log.h"

namespace qox::api::testing {
namespace {

using platform::RecordingHttpClient;

// Each test sends a request through the harness and then inspects what the HTTP double recorded;
// the reply matters only in that it must decode for every record type used.
class RequestTest : public ApiHarness {
  protected:
    void SetUp() override {
        ApiHarness::SetUp();
        http_->setHandler([](const platform::HttpRequest&) {
            // Reads as the plain record and as the envelope alike.
            return RecordingHttpClient::Reply::ok(
                R"({"name":"n","header":{"response_code":200,"message":"OK"},"body":{"name":"n"}})");
        });
    }
    // Valid only after a request has gone out, since back() needs a non-empty list.
    platform::HttpRequest lastRequest() const { return http_->requests().back(); }
};

TEST_F(RequestTest, GetCarriesTheCommonParametersAsTextAndNeverDropsTheQuery) {
    userInfo_->language = "pl";
    ASSERT_TRUE(getNow(Endpoint::UserInfo1).ok());
    // The whole URL is compared, which fixes the order of the parameters, alphabetical by name,
    // and the encoding of a space as %20.
    EXPECT_EQ(lastRequest().url,
              "https://api.test/QoxVPN/user/profile?app_version=2.1.0&device_id=" +
                  std::string(kDeviceId) +
                  "&device_model=ThinkPad%20X1&device_type=mac&locale=pl&release_type=beta");

    // The caller's values win over the common ones: device_type turns from mac into linux, while
    // locale, which the caller left out, keeps its common value. Numbers and Booleans become text
    // in a query.
    ASSERT_TRUE(getNow(Endpoint::CheckDedicatedIPStatus,
                       nlohmann::json{{"device_type", "linux"}, {"count", 5}, {"on", true}})
                    .ok());
    const std::string url = lastRequest().url;
    EXPECT_EQ(queryValue(url, "device_type"), "linux");
    EXPECT_EQ(queryValue(url, "count"), "5");
    EXPECT_EQ(queryValue(url, "on"), "true");
    EXPECT_EQ(queryValue(url, "locale"), "pl");

    // This endpoint lives on another host, so none of the common parameters, the device identifier
    // among them, may appear: the query is the caller's a=1 and no more.
    ASSERT_TRUE(getNow(Endpoint::VerifyReceipt, nlohmann::json{{"a", "1"}}).ok());
    EXPECT_EQ(lastRequest().url, "https://receipt.test/verifyReceipt?a=1");
}

TEST_F(RequestTest, PostSendsMergedJsonAndOtherHostsOnlyTheCallersValues) {
    ASSERT_TRUE(
        postNow(Endpoint::SubmitTicket, nlohmann::json{{"rating", 4}, {"locale", "de"}}).ok());
    // In a POST the merged values travel as JSON and keep their types, so rating is the number 4
    // and not "4".
    auto body = nlohmann::json::parse(lastRequest().body);
    EXPECT_EQ(body["rating"], 4);
    EXPECT_EQ(body["locale"], "de");
    EXPECT_EQ(body["device_type"], "mac");
    // Six common parameters plus rating make seven; the caller's locale replaces the common one
    // and adds no member.
    EXPECT_EQ(body.size(), 7u);
    EXPECT_EQ(lastRequest().url, "https://api.test/QoxVPN/ticket/create");

    ASSERT_TRUE(postNow(Endpoint::DownloadRemoteConfig).ok());
    // With nothing from the caller the body is still a valid empty JSON object, and the common
    // parameters are held back.
    EXPECT_EQ(lastRequest().body, "{}");

    // The plans endpoint adds version to the URL even for a POST, whose common parameters go into
    // the body. With GET they share the query, and version sorts after release_type.
    ASSERT_TRUE(postNow(Endpoint::StorePlans).ok());
    EXPECT_EQ(lastRequest().url, "https://api.test/QoxVPN/products/plans?version=2.1.0");
    ASSERT_TRUE(getNow(Endpoint::StorePlans).ok());
    EXPECT_NE(lastRequest().url.find("release_type=beta&version=2.1.0"), std::string::npos);
}

TEST_F(RequestTest, HeadersGoOnlyToTheApiHostAndNotOnTheBareRoutes) {
    // Signed in on purpose: a missing Authorization header below is then due to the route and not
    // to the lack of a token.
    signIn("access-1");
    ASSERT_TRUE(getNow(Endpoint::PortForwarding).ok());
    EXPECT_EQ(lastRequest().header("Authorization"), "Bearer access-1");
    EXPECT_EQ(lastRequest().header("Content-Type"), "application/json");
    // With no user name in the request, the device token is the MD5 of the salt followed by the
    // device identifier.
    EXPECT_EQ(lastRequest().header("Token"), md5Hex(std::string(kSalt) + kDeviceId));

    for (Endpoint bare :
         {Endpoint::CheckUpdateMac, Endpoint::DownloadUpdateQA, Endpoint::DownloadRemoteConfig}) {
        ASSERT_TRUE(getNow(bare).ok());
        EXPECT_FALSE(lastRequest().header("Authorization")) << name(bare);
        EXPECT_FALSE(lastRequest().header("Token")) << name(bare);
    }
    // The token exchange goes out without the bearer even while an older one is stored.
    ASSERT_TRUE(postNow<NamedRecord>(Endpoint::authToken).ok());
    EXPECT_FALSE(lastRequest().header("Authorization"));
}

// The digest is taken over the salt and the request's username, from the query's or the body's
// parameters alike. An empty name or one that is not text, such as 42, falls back to the device
// identifier. The name is digested as given, with its space, not in its URL-encoded form.
TEST_F(RequestTest, DeviceTokenDigestsTheRequestsUserName) {
    const std::string byDevice = md5Hex(std::string(kSalt) + kDeviceId);
    ASSERT_TRUE(getNow(Endpoint::Password, nlohmann::json{{"username", "vpn user"}}).ok());
    EXPECT_EQ(lastRequest().header("Token"), md5Hex(std::string(kSalt) + "vpn user"));
    ASSERT_TRUE(getNow(Endpoint::Password, nlohmann::json{{"username", ""}}).ok());
    EXPECT_EQ(lastRequest().header("Token"), byDevice);
    ASSERT_TRUE(postNow(Endpoint::Login, nlohmann::json{{"username", "vpn1"}}).ok());
    EXPECT_EQ(lastRequest().header("Token"), md5Hex(std::string(kSalt) + "vpn1"));
    ASSERT_TRUE(postNow(Endpoint::Login, nlohmann::json{{"username", 42}}).ok());
    EXPECT_EQ(lastRequest().header("Token"), byDevice);
}

TEST_F(RequestTest, LoggedUrlsHideUserNamesAndIdentifiers) {
    std::vector<std::string> lines;
    auto previous =
        platform::Log::setSink([&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(getNow(Endpoint::Password, nlohmann::json{{"username", "secret-vpn-user"}}).ok());
    platform::Log::setSink(previous);
    // Without this the test would also pass if no URL had been logged at all; the masked form must
    // be seen at least once.
    bool sawUrl = false;
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("secret-vpn-user"), std::string::npos) << line;
        EXPECT_EQ(line.find(kDeviceId), std::string::npos) << line;
        sawUrl = sawUrl || line.find("username=<redacted>") != std::string::npos;
    }
    EXPECT_TRUE(sawUrl);
}

TEST_F(RequestTest, LogLinesOfHugeRepliesAreCappedAtACharacterBoundary) {
    // Two-byte characters after a nine-byte prefix: the cap falls inside one of them.
    std::string huge;
    // 524288 characters of two bytes each make 1048576 bytes, far above the cap. After the nine
    // bytes of {"name":" each character starts at an odd offset, so a cut after an even number of
    // bytes would split one.
    for (int i = 0; i < 512 * 1024; ++i) {
        huge += "\xC3\xA9";
    }
    struct Case {
        std::string body;
        std::string linePrefix;
        // The size before capping that the line has to report. For the second row it is that of
        // the message alone, because only the message is logged there, not the whole reply.
        std::size_t wholeSize;
    };
    const Case cases[] = {
        {nlohmann::json{{"name", huge}}.dump(),
         "handleFusionAuthRsponse(_:): ", nlohmann::json{{"name", huge}}.dump().size()},
        {nlohmann::json{{"header", {{"response_code", 500}, {"message", huge}}}, {"name", "n"}}
             .dump(),
         "[Networking] Extracted API Error: ", huge.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.linePrefix);
        http_->setHandler(
            [&](const platform::HttpRequest&) { return RecordingHttpClient::Reply::ok(c.body); });
        std::vector<std::string> lines;
        auto previous =
            platform::Log::setSink([&](std::string_view line) { lines.emplace_back(line); });
        // The result is kept and checked only after the old sink is back: a failing ASSERT leaves
        // the test, and the sink must not outlive the lines it writes to.
        const auto result = getNow(Endpoint::UserInfo1);
        platform::Log::setSink(previous);
        ASSERT_TRUE(result.ok()) << result.error().localizedDescription;
        // The three bytes are the ellipsis in UTF-8; the size after it is that of the uncut text.
        const std::string ending = "\xE2\x80\xA6 (" + std::to_string(c.wholeSize) + " bytes)";
        int capped = 0;
        for (const auto& line : lines) {
            // Holds for every line logged during the call, not just the one looked for; the extra
            // 100 bytes leave room for the prefix and the ending.
            EXPECT_LE(line.size(), 4096u + 100u);
            if (line.rfind(c.linePrefix, 0) == 0) {
                ++capped;
                ASSERT_GT(line.size(), ending.size());
                EXPECT_EQ(line.substr(line.size() - ending.size()), ending);
                // 0xA9 is the second byte of the repeated character. Finding it right before the
                // ellipsis shows that the cut fell after a whole character; 0xC3 there would mean
                // half of one.
                EXPECT_EQ(static_cast<unsigned char>(line[line.size() - ending.size() - 1]), 0xA9);
            }
        }
        // The prefix must turn up exactly once, or the checks inside the loop might never have
        // run.
        EXPECT_EQ(capped, 1);
    }
}

// The setting may be the text "45" or the number 45, and both give 45000 ms. A missing or empty
// value means the default, while a value that is present but wrong is an error and does not
// quietly become the default.
TEST(RequestDeadlineSetting, WholeSecondsOrTheDefault) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const auto key = std::string(platform::DeploymentConfig::kApiRequestDeadlineSeconds);
    EXPECT_EQ(Networking::requestDeadline(platform::DeploymentConfig()).value(),
              milliseconds(Networking::kDefaultRequestDeadline));
    EXPECT_EQ(Networking::requestDeadline(platform::DeploymentConfig(nlohmann::json{{key, "45"}}))
                  .value(),
              milliseconds(seconds(45)));
    EXPECT_EQ(
        Networking::requestDeadline(platform::DeploymentConfig(nlohmann::json{{key, 45}})).value(),
        milliseconds(seconds(45)));
    EXPECT_EQ(
        Networking::requestDeadline(platform::DeploymentConfig(nlohmann::json{{key, ""}})).value(),
        milliseconds(Networking::kDefaultRequestDeadline));
    // Zero, negative, fractional and Boolean values are refused, as is text with a unit or a
    // leading space, so the whole text has to be digits. 86401 is one second more than a day.
    for (const nlohmann::json& wrong :
         {nlohmann::json("0"), nlohmann::json("-5"), nlohmann::json("abc"), nlohmann::json("10s"),
          nlohmann::json(" 10"), nlohmann::json("86401"), nlohmann::json(1.5),
          nlohmann::json(true)}) {
        const auto read =
            Networking::requestDeadline(platform::DeploymentConfig(nlohmann::json{{key, wrong}}));
        ASSERT_FALSE(read.ok()) << wrong;
        // The message has to name the setting, so that whoever edits the configuration can find
        // it.
        EXPECT_NE(read.error().localizedDescription.find(key), std::string::npos);
    }
}

}  // namespace
}  // namespace qox::api::testing
