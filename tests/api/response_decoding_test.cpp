// The reply forms, the server's error header, the status gate and the error texts.
#include "api_harness.h"

#include "api/profile_records.h"

namespace qox::api::testing {
namespace {

using platform::DataResponse;

// Gives the reply a transport error only outside 200 to 299, beside its data, not instead of it. A
// 400 thus reaches decodeResponse with both the error and the body, which lets the rows below
// check that the server's own message wins over the general text.
DataResponse reply(int status, std::string body) {
    DataResponse r;
    r.response = platform::HttpResponse{status, {}, "https://api.test/x"};
    r.data = std::move(body);
    if (status < 200 || status > 299) {
        r.error = platform::makeUrlError(platform::url_error::kBadServerResponse, "status", status);
    }
    return r;
}

// Sets nothing but the error, so the code is all decodeResponse has to work from: there is no
// status and no data to read.
DataResponse transportFailure(long code) {
    DataResponse r;
    r.error = platform::makeUrlError(code, "transport");
    return r;
}

// Stops after the opening parenthesis on purpose: each expectation adds the code and the closing
// one, so 4864 ends the sentence as "(4864)".
const std::string kSomethingWrong =
    "Something went wrong. Please try again later or contact support. (";

class DecodingTest : public ApiHarness {};

// Separates the ways a reply can fail. On the gateway host, a body with no member the record knows
// gives -1, while one with a known member but without the required one gives 4864: {"x":1} against
// {"count":1}. A header code other than 200 becomes the error with the header's message, even if
// the body decodes, but a body of the wrong kind is reported first: a string body under a 404
// header gives 4864. A plain host still honours a failing header, yet refuses a successful
// envelope.
TEST_F(DecodingTest, EnvelopeCases) {
    const auto D = Host::DialerGateway;
    const struct {
        const char* label;
        Host host;
        int status;
        std::string body;
        long code;  // 0: success
        std::string text;
    } cases[] = {
        {"record", D, 200, envelope(200, "OK", nlohmann::json{{"name", "a"}}), 0, ""},
        {"no body", D, 200, envelope(200, "OK"), -1, kSomethingWrong + "-1)"},
        {"empty body object", D, 200, envelope(200, "OK", nlohmann::json::object()), -1,
         kSomethingWrong + "-1)"},
        {"unknown members only", D, 200, envelope(200, "OK", nlohmann::json{{"x", 1}}), -1,
         kSomethingWrong + "-1)"},
        {"null body", D, 200, R"({"header":{"response_code":200,"message":"OK"},"body":null})",
         kDecodingErrorCode, kSomethingWrong + "4864)"},
        {"array body", D, 200, envelope(200, "OK", nlohmann::json::array()), kDecodingErrorCode,
         kSomethingWrong + "4864)"},
        {"known member, required one missing", D, 200,
         envelope(200, "OK", nlohmann::json{{"count", 1}}), kDecodingErrorCode,
         kSomethingWrong + "4864)"},
        {"server code", D, 200, envelope(404, "Not here"), 404, "Not here"},
        {"201 is not success", D, 200, envelope(201, "Made", nlohmann::json{{"name", "a"}}), 201,
         "Made"},
        {"string body with failing code", D, 200, envelope(404, "x", nlohmann::json("s")),
         kDecodingErrorCode, kSomethingWrong + "4864)"},
        {"code as text", D, 200,
         R"({"header":{"response_code":"200","message":"OK"},"body":{"name":"a"}})",
         kDecodingErrorCode, kSomethingWrong + "4864)"},
        {"header 401 on 200", Host::FusionAuth, 200, envelope(401, "Session ended"), 401,
         "Session ended"},
        {"header 10000", D, 200, envelope(10000, "Blocked", nlohmann::json{{"name", "a"}}), 10000,
         "Blocked"},
        {"plain record", Host::FusionAuth, 200, R"({"name":"p"})", 0, ""},
        {"enveloped where plain is expected", Host::FusionAuth, 200,
         envelope(200, "OK", nlohmann::json{{"name", "a"}}), kDecodingErrorCode,
         kSomethingWrong + "4864)"},
        {"no bytes", Host::S3, 200, "", kDecodingErrorCode, kSomethingWrong + "4864)"},
        {"400 with envelope", D, 400, envelope(400, "username is required"), 400,
         "username is required"},
        {"400 whose body decodes is still an error", Host::FusionAuth, 400, R"({"name":"p"})", 400,
         kSomethingWrong + "400)"},
        {"403 carries the server's message", D, 403, envelope(403, "Not yours"), 403, "Not yours"},
        {"500 without a message", D, 500, "oops", platform::url_error::kBadServerResponse,
         kSomethingWrong + "-1011)"},
    };
    // The label is streamed into each check because the rows share these lines, and a failure
    // could not otherwise be tied to its row.
    for (const auto& c : cases) {
        auto result = networking_->decodeResponse<NamedRecord>(c.host, reply(c.status, c.body));
        if (c.code == 0) {
            // The error is read only when the check fails, since the streamed part is not
            // evaluated on success.
            EXPECT_TRUE(result.ok()) << c.label << ": " << result.error().localizedDescription;
            continue;
        }
        // Has to be an ASSERT: the three checks below read error(), which a successful result does
        // not carry.
        ASSERT_FALSE(result.ok()) << c.label;
        EXPECT_EQ(result.error().domain, kErrorDomain) << c.label;
        EXPECT_EQ(result.error().code, c.code) << c.label;
        EXPECT_EQ(result.error().localizedDescription, c.text) << c.label;
    }
}

// The same empty body object means different things to different records. SupportAPIResponseModel
// accepts it and comes back without a tid, whereas the wrapped kill-session reply ends in -1, as
// NamedRecord does in the table above.
TEST_F(DecodingTest, AllOptionalRecordFromAnEmptyBodyAndTheWrappedKillSessionReply) {
    auto support = networking_->decodeResponse<SupportAPIResponseModel>(
        Host::DialerGateway, reply(200, envelope(200, "OK", nlohmann::json::object())));
    ASSERT_TRUE(support.ok());
    EXPECT_FALSE(support.value().tid);
    auto kill = networking_->decodeResponse<HttpResponseModel<GenericReponseWithHeader>>(
        Host::DialerGateway, reply(200, envelope(200, "OK", nlohmann::json::object())));
    ASSERT_FALSE(kill.ok());
    EXPECT_EQ(kill.error().code, -1);
    // A plain token reply's own header is not examined.
    auto token = networking_->decodeResponse<TokenResponse>(
        Host::FusionAuth, reply(200, envelope(500, "x", nlohmann::json{{"code", "c"}})));
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(token.value().body.code, "c");
}

// The codes -1009 and -1001 have sentences of their own, while 0 and 401 share the general one. In
// each case the number is kept at the end, which localizedErrorMessage relies on to carry it into
// a translation.
TEST(ErrorTexts, CodesAndWrappers) {
    EXPECT_EQ(Networking::errorMessage(-1009),
              "The Internet connection appears to be offline. (-1009)");
    EXPECT_EQ(Networking::errorMessage(-1001),
              "We were unable to complete your request. Please try again. (-1001)");
    EXPECT_EQ(Networking::errorMessage(0), kSomethingWrong + "0)");
    EXPECT_EQ(Networking::errorMessage(401), kSomethingWrong + "401)");

    const Error inner = platform::makeUrlError(-1001, "timed out");
    // Nests three errors, HttpClient 13 around HttpClient 14 around -1001, with the inner two held
    // as JSON in userInfo. A lookup that went down one level only would stop at 14.
    Error wrapper{
        "HttpClient", 13, "wrapped",
        nlohmann::json{
            {"underlyingError",
             {{"domain", "HttpClient"},
              {"code", 14},
              {"userInfo",
               {{"underlyingError", {{"domain", inner.domain}, {"code", inner.code}}}}}}}}};
    // The order matters: the innermost error is found first, then dressed for the user. The result
    // takes the app's domain and the text for -1001, and keeps the source error under
    // underlyingError so that the cause is not lost.
    const Error facing = Networking::userFacingError(Networking::underlyingError(wrapper));
    EXPECT_EQ(facing.domain, "QoxVPNError");
    EXPECT_EQ(facing.code, -1001);
    EXPECT_EQ(facing.localizedDescription, Networking::errorMessage(-1001));
    EXPECT_EQ(facing.userInfo.json().at("underlyingError").at("code"), -1001);
}

TEST(ErrorTexts, TheFixedTextsAreShownInTheInterfaceLanguageAndOtherTextsAsSent) {
    // Returns an unknown key unchanged, so a lookup under a wrong key would show up as that key in
    // the compared text.
    const auto polish = [](const std::string& key) {
        if (key == "api.error.offline") return std::string("Brak internetu. (");
        if (key == "api.error.timeout") return std::string("Nie udało się. (");
        if (key == "api.error.generic") return std::string("Coś poszło nie tak. (");
        return key;
    };
    const std::pair<std::string, std::string> cases[] = {
        {Networking::errorMessage(-1009), "Brak internetu. (-1009)"},
        {Networking::errorMessage(-1001), "Nie udało się. (-1001)"},
        {Networking::errorMessage(4864), "Coś poszło nie tak. (4864)"},
        {Networking::errorMessage(-1), "Coś poszło nie tak. (-1)"},
        {"No referral link for this account", "No referral link for this account"},
        {"", ""},
    };
    // A fixed text is recognised by its English wording and swapped, with its code kept: the
    // timeout sentence with -1001 becomes the Polish one with -1001. A server's sentence matches
    // none of them and passes through, and without a translator so does everything here.
    for (const auto& [shown, expected] : cases) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(Networking::localizedErrorMessage(shown, polish), expected);
        EXPECT_EQ(Networking::localizedErrorMessage(shown, nullptr), shown);
    }
}

// The transport code must survive as it is, along with the text errorMessage gives for it. The
// wording for -1009 and -1001 is pinned in CodesAndWrappers, so only the pairing is checked here.
TEST_F(DecodingTest, TransportFailuresGetTheirFixedTexts) {
    for (long code : {-1009L, -1001L, -1004L}) {
        auto result =
            networking_->decodeResponse<NamedRecord>(Host::DialerGateway, transportFailure(code));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, code);
        EXPECT_EQ(result.error().localizedDescription, Networking::errorMessage(code));
    }
}

TEST_F(DecodingTest, PipelineDeliversOnceThenReportsTheResponseTime) {
    http_->enqueue(platform::RecordingHttpClient::Reply::failure(-1009));
    auto offline = getNow(Endpoint::ReferAFriend);
    ASSERT_FALSE(offline.ok());
    EXPECT_EQ(offline.error().localizedDescription,
              "The Internet connection appears to be offline. (-1009)");
    // The response-time event is looked for after the queue has run. The request failed, but it
    // still has to leave exactly one event.
    queue_->drain();
    ASSERT_EQ(events_->events().size(), 1u);
    EXPECT_EQ(events_->events()[0].host, "api.test");
    EXPECT_EQ(events_->events()[0].path, "/refer-a-friend/customer_id");
}

}  // namespace
}  // namespace qox::api::testing
