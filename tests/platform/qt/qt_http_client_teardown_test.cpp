// The Qt HTTP client going away with requests in flight, and its overall deadline: each pending
// completion runs once, nothing runs after, and Qt sees no misuse of deleted objects. Meant for
// the asan build as well.
#include "platform/main_queue.h"
#include "platform/qt/qt_http_client.h"
#include "qt_message_capture.h"
#include "stalling_server.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <optional>

namespace qox::platform {
namespace {

using test_support::StallingServer;
using testing::waitFor;

// Queues a marker on the main queue and waits for it, so work queued there earlier has run by
// then. Tests call it after the completions have arrived, to give a second, unwanted completion
// the chance to be counted.
void settle() {
    bool reached = false;
    MainQueue::async([&] { reached = true; });
    ASSERT_TRUE(waitFor([&] { return reached; }));
}

// Returns null on failure, so each test asserts the pointer before using it.
std::shared_ptr<QtHttpClient> makeClient() {
    auto created = QtHttpClient::create(QtHttpClient::Options{});
    return created.ok() ? created.value() : nullptr;
}

std::string urlOf(const StallingServer& server, const char* scheme) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port()) + "/x";
}

// Counts the completions of each request; a correct client leaves exactly one per request.
struct Outcomes {
    // One list per request, holding the error code of each completion in order, with 0 for
    // success. A request completed twice shows as two entries.
    std::vector<std::vector<long>> codes;

    // Creates the request's empty list at once, so allDone() waits for it from then on. The
    // completion holds this object's address, so the object must outlive the request and not move;
    // it keeps the index and not a reference to the list, because a later resize can move the
    // lists.
    HttpClient::Completion slot(std::size_t index) {
        codes.resize(std::max(codes.size(), index + 1));
        return [this, index](DataResponse response) {
            codes[index].push_back(response.error ? response.error->code : 0);
        };
    }
    // True when there are no slots at all, so it says something only after slot() has been called.
    bool allDone() const {
        return std::all_of(codes.begin(), codes.end(), [](const auto& c) { return !c.empty(); });
    }
};

TEST(QtHttpClientTeardown, DestroyedWithRequestsStalledAtEachStage) {
    struct Case {
        StallingServer::Stage stage;
        const char* scheme;
    };
    // With https a TLS handshake comes before any request, so a client stuck while connecting can
    // be seen only as a connection. The other two stages use plain http and get as far as a
    // request.
    for (const Case& c : {Case{StallingServer::Stage::connecting, "https"},
                          Case{StallingServer::Stage::headers, "http"},
                          Case{StallingServer::Stage::body, "http"}}) {
        SCOPED_TRACE(static_cast<int>(c.stage));
        StallingServer server(c.stage);
        auto client = makeClient();
        ASSERT_TRUE(client);
        Outcomes outcomes;
        for (std::size_t i = 0; i < 2; ++i) {
            HttpRequest request;
            request.url = urlOf(server, c.scheme);
            // Far longer than the test takes, so the deadline cannot be what ends the request.
            request.deadline = std::chrono::seconds(60);
            client->send(request, std::make_shared<RequestInterceptor>(), true, outcomes.slot(i));
        }
        // Destroying the client too early would test a request that had not yet reached the
        // server, so wait until at least one has arrived at the stage under test.
        ASSERT_TRUE(waitFor([&] {
            return c.stage == StallingServer::Stage::connecting ? server.connections() > 0
                                                                : server.requests() > 0;
        }));
        // Capturing starts just before the teardown, so only warnings from that point on count
        // against it.
        const test_support::QtMessageCapture qtMessages;
        client.reset();
        ASSERT_TRUE(waitFor([&] { return outcomes.allDone(); }));
        settle();
        for (const auto& codes : outcomes.codes) {
            // One entry per request: a missing completion, a second one or another error code
            // would all fail this.
            EXPECT_EQ(codes, std::vector<long>{url_error::kCancelled});
        }
        // The streamed part is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(qtMessages.warnings().empty()) << qtMessages.warnings().front();
    }
}

// Drops the last owner of the client from its retrier, which runs while the reply's finished
// signal is being emitted.
class LettingGo : public RequestInterceptor {
  public:
    // Keeps a reference to the test's own pointer and not a copy; a copy would be one more owner,
    // and reset() would not let the client go.
    explicit LettingGo(std::shared_ptr<QtHttpClient>& owner) : owner_(owner) {}
    void retry(const HttpRequest&, const DataResponse&, int,
               std::function<void(RetryDecision)> completion) override {
        // The owner is dropped before the decision is given, so the completion that follows must
        // cope with a client whose last outside owner is gone.
        owner_.reset();
        completion(RetryDecision::doNotRetry());
    }

  private:
    std::shared_ptr<QtHttpClient>& owner_;
};

TEST(QtHttpClientTeardown, TheLastOwnerMayLetGoFromInsideTheClientsOwnCallbacks) {
    testing::TestServer failing;
    failing.routes().Get("/busy",
                         [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    failing.start();
    StallingServer stalled(StallingServer::Stage::headers);
    auto client = makeClient();
    ASSERT_TRUE(client);
    Outcomes outcomes;
    HttpRequest waiting;
    waiting.url = urlOf(stalled, "http");
    // A second request, stalled on another server, is in flight when the client goes away, so the
    // teardown has something to cancel.
    client->send(waiting, nullptr, true, outcomes.slot(0));
    ASSERT_TRUE(waitFor([&] { return stalled.requests() > 0; }));

    const test_support::QtMessageCapture qtMessages;
    HttpRequest busy;
    busy.url = failing.url("/busy");
    client->send(busy, std::make_shared<LettingGo>(client), true, outcomes.slot(1));
    ASSERT_TRUE(waitFor([&] { return outcomes.allDone(); }));
    settle();
    // An empty pointer shows that retry() really ran and dropped the owner.
    EXPECT_FALSE(client);
    EXPECT_EQ(outcomes.codes[0], std::vector<long>{url_error::kCancelled});
    // The request whose callback let go keeps its own outcome, the error for status 503; only the
    // stalled one above is cancelled.
    EXPECT_EQ(outcomes.codes[1], std::vector<long>{url_error::kBadServerResponse});
    EXPECT_TRUE(qtMessages.warnings().empty()) << qtMessages.warnings().front();
}

// Owns the client the way the API's token refresher does: the request keeps its client alive.
class Owning : public RequestInterceptor {
  public:
    // While the request is pending this makes a ring: the client holds the request, the request
    // its interceptor, and the interceptor the client. The ring has to be broken when the request
    // finishes.
    explicit Owning(std::shared_ptr<QtHttpClient> client) : client_(std::move(client)) {}

  private:
    std::shared_ptr<QtHttpClient> client_;
};

TEST(QtHttpClientTeardown, ARequestThatOwnsItsClientOutlivesEveryOtherOwner) {
    testing::TestServer failing;
    failing.routes().Get("/busy",
                         [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    failing.start();
    auto client = makeClient();
    ASSERT_TRUE(client);
    // A weak pointer shows when the client is destroyed without keeping it alive.
    const std::weak_ptr<QtHttpClient> watch = client;
    Outcomes outcomes;
    HttpRequest busy;
    busy.url = failing.url("/busy");
    const test_support::QtMessageCapture qtMessages;
    client->send(busy, std::make_shared<Owning>(client), true, outcomes.slot(0));
    // From here on only the pending request's interceptor owns the client. The request must still
    // run to its normal end and not be cancelled.
    client.reset();
    ASSERT_TRUE(waitFor([&] { return outcomes.allDone(); }));
    // Awaited separately, since the client may be released a little after the completion has run.
    ASSERT_TRUE(waitFor([&] { return watch.expired(); }));
    settle();
    EXPECT_EQ(outcomes.codes[0], std::vector<long>{url_error::kBadServerResponse});
    EXPECT_TRUE(qtMessages.warnings().empty()) << qtMessages.warnings().front();
}

TEST(QtHttpClientDeadline, ATricklingReplyEndsOnceAtTheDeadline) {
    StallingServer trickling(StallingServer::Stage::trickle, std::chrono::milliseconds(50));
    auto client = makeClient();
    ASSERT_TRUE(client);
    Outcomes outcomes;
    HttpRequest request;
    request.url = urlOf(trickling, "http");
    request.timeout = std::chrono::milliseconds(400);  // never reached: a byte every 50 ms
    // The timeout of 400 ms limits the silence between bytes, while the deadline limits the whole
    // request. At one byte every 50 ms, about 12 bytes arrive before the 600 ms are up.
    request.deadline = std::chrono::milliseconds(600);
    client->send(request, std::make_shared<RequestInterceptor>(), true, outcomes.slot(0));
    ASSERT_TRUE(waitFor([&] { return outcomes.allDone(); }));
    settle();
    // Bytes would have gone on arriving, yet the request ends with a single timeout error and no
    // later completion.
    EXPECT_EQ(outcomes.codes[0], std::vector<long>{url_error::kTimedOut});
}

}  // namespace
}  // namespace qox::platform
