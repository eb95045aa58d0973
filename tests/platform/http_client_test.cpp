/*
 * Checks the helper types of the HTTP client and the recording client that stands in for it in
 * tests. A request sent through the recording client is adapted by the interceptor, answered from
 * the scripted replies or left waiting, validated by status, and possibly retried. Its completion
 * is then posted to the main queue, which is a manual one here, so nothing arrives until a test
 * drains it.
 */
#include "platform/http_client.h"
#include "platform/manual_main_queue.h"
#include "platform/recording_http_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace qox::platform {
namespace {

TEST(HttpClientTypesTest, RequestIdsAreUpperCaseUuids) {
    // The fixed 4 and the [89AB] are the version and variant digits of a random (version 4) UUID.
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    const std::string first = makeRequestId();
    EXPECT_TRUE(std::regex_match(first, uuid)) << first;
    EXPECT_NE(first, makeRequestId());
}

TEST(HttpClientTypesTest, SuggestedFileNameIsAPlainNameInsideTheFolder) {
    struct Case {
        std::optional<std::string> disposition;
        std::string url;
        std::string expected;
    };
    // Only the last path component of a header name is kept, so "../../etc/passwd" becomes
    // "passwd". A name that ends up empty or ".." gives way to the last part of the URL path,
    // without its query, and then to "download". URL names are percent-decoded before that check,
    // which is why %2E%2E is refused as well. Control characters are dropped, and the encoded
    // filename* wins over the plain filename.
    const Case cases[] = {
        {"attachment; filename=\"QoxVPN.pkg\"", "https://h/x", "QoxVPN.pkg"},
        {"attachment; filename=plain.txt; size=3", "https://h/x", "plain.txt"},
        {"attachment; filename=\"a;b.txt\"", "https://h/x", "a;b.txt"},
        {"attachment; FILENAME=\"upper.txt\"", "https://h/x", "upper.txt"},
        {"attachment; filename=\"../../etc/passwd\"", "https://h/x", "passwd"},
        {"attachment; filename=\"a/b\"", "https://h/x", "b"},
        {"attachment; filename=\"..\"", "https://h/macOS/QoxVPN.pkg", "QoxVPN.pkg"},
        {"attachment; filename=\"\"", "https://h/macOS/QoxVPN.pkg?x=1", "QoxVPN.pkg"},
        {"attachment; filename=\"dir/\"", "https://h/d/", "download"},
        {"attachment; filename=\"bell\x07.txt\"", "https://h/x", "bell.txt"},
        {"attachment; filename*=UTF-8''caf%C3%A9.txt; filename=\"cafe.txt\"", "https://h/x",
         "café.txt"},
        {std::nullopt, "https://h/files/My%20File.pkg", "My File.pkg"},
        {std::nullopt, "https://h", "download"},
        {std::nullopt, "https://h/%2E%2E", "download"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disposition.value_or("(none)") + " " + c.url);
        EXPECT_EQ(suggestedDownloadFileName(c.disposition, c.url), c.expected);
    }
    const std::string longName(300, 'n');
    // Overlong names are cut: 300 characters become 200.
    EXPECT_EQ(sanitizeFileName(longName, "x").size(), 200u);
}

TEST(HttpClientTypesTest, StatusValidationAcceptsItsRange) {
    EXPECT_TRUE(StatusValidation(true).accepts(204));
    EXPECT_FALSE(StatusValidation(true).accepts(302));
    EXPECT_TRUE(StatusValidation(false).accepts(500));
    // The upper bound belongs to the range, so 401 passes here and 403 does not.
    EXPECT_TRUE(StatusValidation(200, 401).accepts(401));
    EXPECT_FALSE(StatusValidation(200, 401).accepts(403));
}

class RecordingHttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override { MainQueue::setBackend(queue_); }
    // The backend is set on MainQueue itself, not on an object of the test, so it would otherwise
    // outlast this fixture.
    void TearDown() override { MainQueue::setBackend(nullptr); }

    std::shared_ptr<ManualMainQueue> queue_ = std::make_shared<ManualMainQueue>();
    RecordingHttpClient client_;
};

// Puts the current token on every attempt and swaps in a new one after the first 401. The token
// has to change before the retry is granted, because the next attempt runs adapt() again and reads
// it there.
class TokenInterceptor : public RequestInterceptor {
  public:
    void adapt(const HttpRequest& request,
               std::function<void(Result<HttpRequest>)> completion) override {
        HttpRequest adapted = request;
        adapted.setHeader("Authorization", "Bearer " + token);
        completion(adapted);
    }
    void retry(const HttpRequest&, const DataResponse& response, int retryCount,
               std::function<void(RetryDecision)> completion) override {
        // There may be no HTTP response to look at, so that is checked first. Limiting this to
        // retryCount 0 keeps a server that goes on answering 401 from causing endless retries.
        if (response.response && response.response->statusCode == 401 && retryCount == 0) {
            token = "fresh";
            completion(RetryDecision::retry());
            return;
        }
        completion(RetryDecision::doNotRetry());
    }
    std::string token = "stale";
};

TEST_F(RecordingHttpClientTest, RunsAdapterValidationAndRetrierLikeTheRealClient) {
    client_.enqueue({401, {}, "denied", std::nullopt});
    client_.enqueue(RecordingHttpClient::Reply::ok("{}"));
    std::optional<DataResponse> result;
    HttpRequest request;
    request.url = "https://api.example/me";
    client_.send(request, std::make_shared<TokenInterceptor>(), true,
                 [&](DataResponse response) { result = std::move(response); });
    EXPECT_FALSE(result.has_value());  // completions wait for the main queue
    queue_->drain();

    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->ok());
    EXPECT_EQ(result->attempts, 2);
    const auto sent = client_.requests();
    ASSERT_EQ(sent.size(), 2u);
    // Looked up in lower case although it was set as "Authorization": header names match
    // regardless of case.
    EXPECT_EQ(sent[0].header("authorization"), "Bearer stale");
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer fresh");
}

TEST_F(RecordingHttpClientTest, UnscriptedRequestsWaitUntilAnsweredOrCancelled) {
    std::vector<DataResponse> results;
    HttpRequest request;
    request.url = "https://api.example/slow";
    client_.send(request, nullptr, true, [&](DataResponse r) { results.push_back(r); });
    // Only the second handle is kept, to cancel that request. Discarding the first one does not
    // cancel its request, which still waits for an answer.
    const auto handle =
        client_.send(request, nullptr, true, [&](DataResponse r) { results.push_back(r); });
    EXPECT_EQ(client_.waiting(), 2u);

    handle.cancel();
    ASSERT_TRUE(client_.completeNext({500, {}, "oops", std::nullopt}));
    // The first request took the reply and the second was cancelled, so nobody is left to answer.
    EXPECT_FALSE(client_.completeNext(RecordingHttpClient::Reply::ok("")));
    queue_->drain();

    ASSERT_EQ(results.size(), 2u);
    // Results come in the order the requests ended, not the order they were sent, so the cancelled
    // one is first. The 500 fails validation but still delivers its body.
    EXPECT_EQ(results[0].error->code, url_error::kCancelled);
    EXPECT_EQ(results[1].error->code, url_error::kBadServerResponse);
    EXPECT_EQ(results[1].data, "oops");
    EXPECT_EQ(client_.cancelledIds(), std::vector<std::string>{handle.id()});
}

}  // namespace
}  // namespace qox::platform
