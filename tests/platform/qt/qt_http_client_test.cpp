/*
 * Runs the HTTP client against servers on the loopback address and checks both what the caller
 * gets back and what arrived on the wire. A test registers its routes, starts the server, sends
 * through a fixture helper that blocks until the completion has run, then compares the reply with
 * the requests the server recorded. Server handlers run on other threads than the test, so state
 * they share with it is atomic, guarded by a mutex or fixed before the request goes out. Slow
 * replies park on a gate which teardown opens before it stops the server. Downloads go to
 * temporary folders whose full listing is compared, so a stray or partial file fails the test.
 */
#include "platform/qt/qt_http_client.h"
#include "platform/main_queue.h"

#include "test_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <optional>

namespace qox::platform {
namespace {

using testing::filesIn;
using testing::TestServer;
using testing::waitFor;

// Holds handlers back until the test opens it, so slow servers need no sleeps.
class Gate {
  public:
    // The predicate is checked under the lock before sleeping and after each wakeup, so a handler
    // that arrives after the opening passes straight through and a spurious wakeup does not
    // release one early.
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    // The flag changes under the mutex the waiters use. Otherwise a waiter that had just read
    // false could miss the notification and sleep on.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    // Goes from false to true once and is never reset, so one opening releases present and later
    // waiters alike.
    bool open_ = false;
};

// Gives each test its own client, server, gate and temporary folder, so no connection or recorded
// request carries over from one test to the next.
class QtHttpClientTest : public ::testing::Test {
  protected:
    // A fatal failure here makes the framework skip the test body, so tests can use client_
    // without a null check.
    void SetUp() override {
        auto created = QtHttpClient::create(QtHttpClient::Options{});
        ASSERT_TRUE(created.ok());
        client_ = created.value();
    }
    // The order matters: a handler still parked on the gate keeps its server thread busy, so the
    // gate has to open before the server is stopped. This also runs after a failed assertion.
    void TearDown() override {
        gate_.open();
        server_.stop();
    }

    // Turns the callback interface into a plain return value. If no completion comes in time, the
    // expectation fails and an empty response is returned, so the test goes on to its own
    // assertions rather than reading an empty optional.
    DataResponse sendAndWait(HttpRequest request,
                             std::shared_ptr<RequestInterceptor> interceptor = nullptr,
                             StatusValidation validation = true) {
        std::optional<DataResponse> result;
        client_->send(std::move(request), std::move(interceptor), validation,
                      [&](DataResponse response) { result = std::move(response); });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result.value_or(DataResponse{});
    }

    // The second callback is asked for the target folder once the reply's headers are known. It
    // also receives the file name the client settled on, which is copied out only when the caller
    // passed a pointer.
    Result<std::string> downloadAndWait(HttpRequest request, const QString& folder,
                                        std::string* suggested = nullptr) {
        std::optional<Result<std::string>> result;
        client_->download(
            std::move(request),
            [&](const HttpResponse&, const std::string& name) {
                if (suggested != nullptr) {
                    *suggested = name;
                }
                return folder.toStdString();
            },
            nullptr, [&](Result<std::string> path) { result = std::move(path); });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        // A wait that ran out yields an error, never a path, so the caller cannot take it for a
        // finished download.
        return result.value_or(Error{});
    }

    // Tests may reset this early to drop open connections; teardown does not touch it.
    std::shared_ptr<QtHttpClient> client_;
    TestServer server_;
    // Declared after the server, so it is destroyed first. That works only because teardown has
    // already stopped the server whose handlers refer to it.
    Gate gate_;
    QTemporaryDir temp_;
};

TEST_F(QtHttpClientTest, GetCarriesQueryAndHeadersExactly) {
    server_.routes().Get("/echo", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Reply", "yes");
        res.set_content("hello", "text/plain");
    });
    server_.start();

    HttpRequest request;
    request.url = server_.url("/echo?first=1");
    // The first value holds characters with a meaning of their own in a URL, plus a non-ASCII
    // letter; the second is empty. Both must survive next to a query already present in the URL.
    request.queryItems = {{"q", "a b&c=d+e/é?"}, {"empty", ""}, {"username", "jan"}};
    request.headers = {{"X-Custom", "value with spaces"}, {"Accept", "application/json"}};
    const DataResponse response = sendAndWait(request);

    ASSERT_TRUE(response.ok()) << response.error->localizedDescription;
    ASSERT_TRUE(response.response.has_value());
    EXPECT_EQ(response.response->statusCode, 200);
    // Set as X-Reply and read in lower case, since header names do not depend on case.
    EXPECT_EQ(response.response->header("x-reply"), "yes");
    EXPECT_EQ(response.data, "hello");
    ASSERT_TRUE(response.metrics.has_value());
    EXPECT_GE(response.metrics->duration.count(), 0);
    EXPECT_EQ(response.attempts, 1);

    const auto seen = server_.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    // The items follow the query already in the URL, joined with an ampersand. The space becomes
    // %20 and not a plus sign, a literal plus becomes %2B, and é becomes its two UTF-8 bytes,
    // %C3%A9. The empty value keeps its equals sign.
    EXPECT_EQ(seen[0].target, "/echo?first=1&q=a%20b%26c%3Dd%2Be%2F%C3%A9%3F&empty=&username=jan");
    // The decoded view of the same query. The multimap ignores the order of different names, which
    // the raw target above already fixes.
    const std::multimap<std::string, std::string> expected{
        {"first", "1"}, {"q", "a b&c=d+e/é?"}, {"empty", ""}, {"username", "jan"}};
    EXPECT_EQ(seen[0].params, expected);
    EXPECT_EQ(seen[0].header("X-Custom"), "value with spaces");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
}

TEST_F(QtHttpClientTest, PostSendsTheJsonBodyUnchanged) {
    server_.routes().Post("/items", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 201;
        res.set_content(req.body, "application/json");
    });
    server_.start();

    HttpRequest request;
    request.method = "POST";
    request.url = server_.url("/items");
    request.setHeader("Content-Type", "application/json");
    // The last letter takes two bytes in UTF-8, so a length counted in characters would be one
    // short and cut off the closing bracket.
    request.body = R"({"username":"jan","n":[1,2.5,"ż"]})";
    const DataResponse response = sendAndWait(request);

    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response.response->statusCode, 201);
    EXPECT_EQ(response.data, request.body);
    const auto seen = server_.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, request.body);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
}

TEST_F(QtHttpClientTest, ValidatesTheStatusButKeepsTheReply) {
    server_.routes().Get(
        R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content(R"({"header":{"response_code":401}})", "application/json");
        });
    server_.start();

    struct Case {
        int status;
        // Takes either a bool or a pair of bounds: true applies the default check, false accepts
        // whatever comes, and a pair such as 200 to 499 accepts that range.
        StatusValidation validation;
        bool ok;
    };
    // The same 404 fails under the default check and passes with checking off. With the range 200
    // to 499, a 401 passes while a 503 is refused.
    const Case cases[] = {
        {200, true, true},  {404, true, false},      {500, true, false},
        {404, false, true}, {401, {200, 499}, true}, {503, {200, 499}, false},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.url = server_.url("/status/" + std::to_string(c.status));
        const DataResponse response = sendAndWait(request, nullptr, c.validation);
        SCOPED_TRACE(c.status);
        EXPECT_EQ(response.ok(), c.ok);
        // Fatal, because the next line reads through the optional. The reply has to be there for
        // refused statuses too, so callers can still read the server's error body.
        ASSERT_TRUE(response.response.has_value());
        EXPECT_EQ(response.response->statusCode, c.status);
        EXPECT_EQ(response.data, R"({"header":{"response_code":401}})");
        if (!c.ok) {
            EXPECT_EQ(response.error->domain, "NSURLErrorDomain");
            EXPECT_EQ(response.error->code, url_error::kBadServerResponse);
            EXPECT_EQ(response.error->userInfo.json().at("statusCode"), c.status);
        }
    }
}

// An interceptor whose two decisions are replaceable functions, so each test sets only the one it
// cares about. The functions must be set before the request is sent, as the adapter is called from
// another thread.
class ScriptedInterceptor : public RequestInterceptor {
  public:
    // Passes the request on unchanged unless a test replaces it.
    std::function<Result<HttpRequest>(HttpRequest)> adapter = [](HttpRequest r) { return r; };
    // Gives up at the first failure unless a test replaces it.
    std::function<RetryDecision(const DataResponse&, int)> retrier = [](const DataResponse&, int) {
        return RetryDecision::doNotRetry();
    };
    // Gets one entry for each call to retry, with 0 standing for an attempt that ended without any
    // reply.
    std::vector<int> retriedStatuses;

    // The request and the completion are copied into the detached thread because this call returns
    // at once. Only the plain pointer to the interceptor is kept, so the test's shared pointer has
    // to outlive the thread.
    void adapt(const HttpRequest& request,
               std::function<void(Result<HttpRequest>)> completion) override {
        // Answer from another thread, as an interceptor that looks up a token might.
        std::thread([this, request, completion] { completion(adapter(request)); }).detach();
    }
    // Answers before returning, unlike the adapter, so the client is exercised with both immediate
    // and late completions.
    void retry(const HttpRequest&, const DataResponse& response, int retryCount,
               std::function<void(RetryDecision)> completion) override {
        retriedStatuses.push_back(response.response ? response.response->statusCode : 0);
        completion(retrier(response, retryCount));
    }
};

TEST_F(QtHttpClientTest, AdapterChangesTheRequestBeforeEachSend) {
    server_.routes().Get("/me", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    server_.start();
    auto interceptor = std::make_shared<ScriptedInterceptor>();
    interceptor->adapter = [](HttpRequest r) {
        r.setHeader("Authorization", "Bearer t0k");
        return r;
    };

    HttpRequest request;
    request.url = server_.url("/me");
    const DataResponse response = sendAndWait(request, interceptor);

    ASSERT_TRUE(response.ok());
    // The response carries the request as adapted. The one built by the test has no such header.
    EXPECT_EQ(response.request.header("Authorization"), "Bearer t0k");
    ASSERT_EQ(server_.seen().size(), 1u);
    EXPECT_EQ(server_.seen()[0].header("Authorization"), "Bearer t0k");
}

TEST_F(QtHttpClientTest, FailingAdapterEndsTheRequestWithoutSending) {
    server_.start();
    auto interceptor = std::make_shared<ScriptedInterceptor>();
    // The error must reach the caller as it is, code 7 included, in place of any network error.
    interceptor->adapter = [](HttpRequest) -> Result<HttpRequest> {
        return Error{"QoxVPNError", 7, "no token", {}};
    };
    HttpRequest request;
    request.url = server_.url("/me");
    const DataResponse response = sendAndWait(request, interceptor);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error->code, 7);
    // No route is registered, and none is needed: the server must not see even a request it would
    // answer with 404.
    EXPECT_TRUE(server_.seen().empty());
}

TEST_F(QtHttpClientTest, RetrierRetriesOnceThenTheRequestSucceeds) {
    std::atomic<int> hits{0};
    server_.routes().Get("/flaky", [&](const httplib::Request& req, httplib::Response& res) {
        // The old value of the counter decides, so the first hit gets 503 and later ones 200. It
        // is atomic because handlers run on server threads.
        res.status = hits++ == 0 ? 503 : 200;
        // Echoes the header set by the adapter, so the body of the final reply tells which
        // adaptation that attempt carried.
        res.set_content(req.get_header_value("X-Attempt"), "text/plain");
    });
    server_.start();
    auto interceptor = std::make_shared<ScriptedInterceptor>();
    // Shared and atomic because the adapter runs on a new thread for each attempt.
    auto attempt = std::make_shared<std::atomic<int>>(0);
    interceptor->adapter = [attempt](HttpRequest r) {
        r.setHeader("X-Attempt", std::to_string(++*attempt));
        return r;
    };
    std::vector<int> retryCounts;
    // The count passed in is the number of retries already made, so the first failure arrives with
    // 0.
    interceptor->retrier = [&](const DataResponse&, int retryCount) {
        retryCounts.push_back(retryCount);
        return retryCount == 0 ? RetryDecision::retry() : RetryDecision::doNotRetry();
    };

    HttpRequest request;
    request.url = server_.url("/flaky");
    const DataResponse response = sendAndWait(request, interceptor);

    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response.data, "2");  // the retry was adapted afresh
    EXPECT_EQ(response.attempts, 2);
    EXPECT_EQ(hits.load(), 2);
    EXPECT_EQ(interceptor->retriedStatuses, std::vector<int>{503});
    // The second attempt ends with 200, so the retrier is not asked again and neither list grows
    // past one entry.
    EXPECT_EQ(retryCounts, std::vector<int>{0});
}

TEST_F(QtHttpClientTest, RetrierCanReplaceTheErrorOrRetryAfterADelay) {
    std::atomic<int> hits{0};
    server_.routes().Get("/down", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.status = 401;
    });
    server_.start();
    auto interceptor = std::make_shared<ScriptedInterceptor>();
    // Consulted twice, as both attempts fail: with 0 it asks for another try after 10 ms, with 1
    // it ends the request under an error of its own.
    interceptor->retrier = [](const DataResponse&, int retryCount) {
        if (retryCount == 0) {
            return RetryDecision::retryWithDelay(std::chrono::milliseconds(10));
        }
        return RetryDecision::doNotRetryWithError(Error{"QoxVPNError", 401, "expired", {}});
    };
    HttpRequest request;
    request.url = server_.url("/down");
    const DataResponse response = sendAndWait(request, interceptor);

    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error->domain, "QoxVPNError");
    EXPECT_EQ(response.error->code, 401);
    // Only the error is replaced; the reply of the last attempt stays beside it.
    EXPECT_EQ(response.response->statusCode, 401);
    EXPECT_EQ(hits.load(), 2);
}

TEST_F(QtHttpClientTest, SilentServerTimesOutAndCancelEndsARequest) {
    server_.routes().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        // Holds the reply back for both requests below, so nothing but the timeout or the cancel
        // can end them. Teardown lets the handlers go.
        gate_.wait();
        res.set_content("late", "text/plain");
    });
    server_.start();

    HttpRequest request;
    request.url = server_.url("/slow");
    request.timeout = std::chrono::milliseconds(100);
    const DataResponse timedOut = sendAndWait(request);
    ASSERT_FALSE(timedOut.ok());
    EXPECT_EQ(timedOut.error->domain, "NSURLErrorDomain");
    EXPECT_EQ(timedOut.error->code, url_error::kTimedOut);

    // Far longer than the wait needs, so the second request cannot end by timing out before it is
    // cancelled.
    request.timeout = std::chrono::minutes(1);
    std::optional<DataResponse> cancelled;
    const RequestHandle handle = client_->send(
        request, nullptr, true, [&](DataResponse response) { cancelled = std::move(response); });
    EXPECT_EQ(handle.id().size(), 36u);
    // Joining makes sure the cancel call has returned; the completion is still awaited separately
    // below.
    std::thread([handle] { handle.cancel(); }).join();  // from another thread
    ASSERT_TRUE(waitFor([&] { return cancelled.has_value(); }));
    EXPECT_EQ(cancelled->error->code, url_error::kCancelled);
    handle.cancel();  // after the end: nothing happens
}

TEST_F(QtHttpClientTest, SendFromAnotherThreadCompletesOnTheMainThread) {
    server_.routes().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    server_.start();
    std::optional<DataResponse> result;
    bool onMain = false;
    // The thread has ended before the reply is awaited, so the completion cannot run on the thread
    // that sent the request. The request itself is a local of that thread and is gone by then too.
    std::thread([&] {
        HttpRequest request;
        request.url = server_.url("/ok");
        client_->send(request, nullptr, true, [&](DataResponse response) {
            onMain = MainQueue::isCurrentThread();
            result = std::move(response);
        });
    }).join();
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(result->ok());
    EXPECT_TRUE(onMain);
}

// A server that answers its first request and then closes the connection on every later one
// without a word, as a provider that went away mid-request does.
class HangingUpServer {
  public:
    // Port 0 lets the system pick a free one. The sockets live on the test's own thread, so they
    // are served only while the test waits and events are processed.
    HangingUpServer() {
        listener_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener_, &QTcpServer::newConnection, &listener_, [this] {
            // One signal may stand for several connections, so the queue is drained until it
            // returns null.
            while (QTcpSocket* socket = listener_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // TCP may deliver a request in several pieces, so bytes are collected until
                    // headers and body are complete.
                    buffer_ += socket->readAll();
                    const auto end = buffer_.indexOf("\r\n\r\n");
                    // The offset found is where the blank line's four bytes begin, and four bytes
                    // of body follow them. With headers of 100 bytes, nothing is answered before
                    // 108 have arrived.
                    if (end < 0 || buffer_.size() < end + 4 + 4) return;  // a body of four
                    // The connection stays open after the first reply, so the next request has to
                    // be measured from an empty buffer.
                    buffer_.clear();
                    ++requests;
                    if (requests > 1) {
                        // Drops the connection at once with no status line, so the client cannot
                        // tell whether the request was acted on.
                        socket->abort();
                        return;
                    }
                    // The stated length marks where the reply ends, so the connection can stay
                    // open for the next request.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                });
            }
        });
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(listener_.serverPort()) + "/ticket";
    }
    // Counts complete requests as they arrive, including those the transport repeats unasked.
    int requests = 0;

  private:
    QTcpServer listener_;
    // One buffer serves all connections, so requests have to come one after another and not
    // interleaved.
    QByteArray buffer_;
};

TEST_F(QtHttpClientTest, ARequestSentOnceIsNeverSentAgainOnItsOwn) {
    // A new server for each round starts the count at zero again.
    for (const bool sentOnce : {false, true}) {
        SCOPED_TRACE(sentOnce ? "sent once" : "plain");
        HangingUpServer server;
        HttpRequest request;
        request.method = "POST";
        request.url = server.url();
        request.body = "body";
        request.sentOnce = sentOnce;
        ASSERT_TRUE(sendAndWait(request).ok());  // opens the connection the next one reuses
        const DataResponse second = sendAndWait(request);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error->code, url_error::kNetworkConnectionLost);
        // Qt's own transport sends a plain request again when its connection closes.
        if (sentOnce) {
            // The opening request plus the second one, which arrived a single time.
            EXPECT_EQ(server.requests, 2);
        } else {
            // Only a lower bound, since how often the transport tries again is Qt's choice.
            EXPECT_GT(server.requests, 2);
        }
    }
}

// A 307/308 keeps the method and the body. Many at once, as on a busy machine, where Qt's own
// following of such a redirect failed some of them with UnknownNetworkError.
TEST_F(QtHttpClientTest, RedirectKeepingTheBodySendsItOncePerHop) {
    server_.routes().Post("/from/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
        // The digit in the path selects the status: 8 gives 308, the other digits 307.
        res.status = req.matches[1] == "8" ? 308 : 307;
        // Carries the digit over to the target, so the final reply shows which redirect it came
        // through.
        res.set_header("Location", "/to?n=" + std::string(req.matches[1]));
    });
    server_.routes().Post("/to", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_param_value("n") + ":" + req.body, "text/plain");
    });
    server_.start();

    // The last digits 0 to 9 come up four times each, so 4 requests meet a 308 and 36 a 307.
    constexpr int kRequests = 40;
    // Sized up front, so each completion fills its own slot whatever the order of arrival and no
    // slot moves.
    std::vector<std::optional<DataResponse>> results(kRequests);
    for (int i = 0; i < kRequests; ++i) {
        HttpRequest request;
        request.method = "POST";
        request.url = server_.url("/from/" + std::to_string(i % 10));
        request.setHeader("Authorization", "Bearer b");
        request.body = "body " + std::to_string(i);
        // The index is captured by value, since the loop has moved on by the time the completion
        // runs.
        client_->send(std::move(request), nullptr, true,
                      [&results, i](DataResponse response) { results[i] = std::move(response); });
    }
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(results.begin(), results.end(),
                           [](const auto& r) { return r.has_value(); });
    }));
    for (int i = 0; i < kRequests; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[i]->ok()) << results[i]->error->localizedDescription;
        // Request 17, for example, must come back as "7:body 17". A body swapped between requests
        // or lost on the hop would show here.
        EXPECT_EQ(results[i]->data, std::to_string(i % 10) + ":body " + std::to_string(i));
    }
    const auto seen = server_.seen();
    // 80 in all, one at each of the two routes per request. A body sent twice would raise the
    // count even if all replies were right.
    EXPECT_EQ(seen.size(), 2u * kRequests);
    for (const auto& request : seen) {
        EXPECT_EQ(request.method, "POST");
        // Checked on the second hop as well, as the redirect stays on the same server.
        EXPECT_EQ(request.header("Authorization"), "Bearer b");
    }
    client_.reset();  // closes connections Qt opened ahead, which the server's stop waits for
}

TEST_F(QtHttpClientTest, ARedirectLoopKeepingTheBodyEndsAsTooManyRedirects) {
    server_.routes().Post("/loop", [](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        // Points back to itself, so only the client's own limit can end the chain.
        res.set_header("Location", "/loop");
    });
    server_.start();
    HttpRequest request;
    request.method = "POST";
    request.url = server_.url("/loop");
    request.body = "body";
    const DataResponse response = sendAndWait(request);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error->code, url_error::kTooManyRedirects);
    EXPECT_EQ(server_.count("/loop"), 51u);  // the request and 50 hops
    client_.reset();
}

TEST_F(QtHttpClientTest, ConnectionRefusedIsCannotConnect) {
    // Borrows a free port from the system, which avoids a fixed number that might be in use.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const auto port = probe.serverPort();
    probe.close();  // nothing listens there any more

    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const DataResponse response = sendAndWait(request);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error->domain, "NSURLErrorDomain");
    EXPECT_EQ(response.error->code, url_error::kCannotConnectToHost);
    // The connection never came about, so there is no reply to keep beside the error.
    EXPECT_FALSE(response.response.has_value());
}

TEST_F(QtHttpClientTest, PlainHttpOnlyReachesLoopbackHosts) {
    server_.routes().Get("/away", [](const httplib::Request&, httplib::Response& res) {
        // The first hop is allowed, so this refusal depends on the redirect's target being checked
        // as well as the original URL.
        res.set_redirect("http://example.com/landing");
    });
    server_.start();
    struct Case {
        std::string url;
        long code;
    };
    // The third host begins like a loopback address but is an ordinary domain name, so comparing
    // prefixes would let it through. The last two fail for the scheme and for the URL itself, each
    // with its own code.
    const Case cases[] = {
        {"http://example.com/", url_error::kSecureConnectionRequired},
        {"http://10.0.0.1/", url_error::kSecureConnectionRequired},
        {"http://127.0.0.1.example.com/", url_error::kSecureConnectionRequired},
        {server_.url("/away"), url_error::kSecureConnectionRequired},  // redirect off loopback
        {"ftp://127.0.0.1/file", url_error::kUnsupportedUrl},
        {"not a url", url_error::kBadUrl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        HttpRequest request;
        request.url = c.url;
        const DataResponse response = sendAndWait(request);
        ASSERT_FALSE(response.ok());
        EXPECT_EQ(response.error->code, c.code);
    }
    EXPECT_TRUE(isLoopbackHost("localhost"));
    EXPECT_TRUE(isLoopbackHost("127.8.9.10"));
    EXPECT_TRUE(isLoopbackHost("::1"));
    EXPECT_TRUE(isLoopbackHost("[::1]"));
    EXPECT_FALSE(isLoopbackHost("128.0.0.1"));
    EXPECT_FALSE(isLoopbackHost("localhost.example.com"));
}

TEST_F(QtHttpClientTest, ExtraCaFileMustHoldACertificate) {
    QFile junk(temp_.filePath("ca.pem"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a certificate");
    // Closing flushes the buffered text, so the client reads the whole file and not an empty one.
    junk.close();
    // A readable file without any certificate and a missing file both fail at creation, before any
    // request is made.
    EXPECT_FALSE(QtHttpClient::create(QtHttpClient::Options{junk.fileName().toStdString()}).ok());
    EXPECT_FALSE(
        QtHttpClient::create(QtHttpClient::Options{temp_.filePath("missing.pem").toStdString()})
            .ok());
}

// Repeats the alphabet, so 28 bytes end in "zab". Most lost or shifted blocks then change the
// content, which a single repeated byte would hide.
std::string payload(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>('a' + i % 26);
    }
    return data;
}

// A file that cannot be opened reads as empty, which fails the comparison with a non-empty body.
std::string readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

TEST_F(QtHttpClientTest, DownloadReportsProgressAndReplacesAnEarlierFile) {
    const std::string body = payload(512 * 1024);
    server_.routes().Get("/QoxVPN.pkg", [&](const httplib::Request&, httplib::Response& res) {
        // Differs from the name in the URL, so the test shows which of the two the client prefers.
        res.set_header("Content-Disposition", "attachment; filename=\"update.pkg\"");
        res.set_content(body, "application/octet-stream");
    });
    server_.start();
    const QString folder = temp_.filePath("support/nested");
    QDir().mkpath(folder);
    // Takes the very name the download will use, so the client has to replace it and not fail or
    // pick another name.
    QFile old(folder + "/update.pkg");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old version");
    old.close();

    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    std::optional<Result<std::string>> result;
    std::string suggested;
    HttpRequest request;
    request.url = server_.url("/QoxVPN.pkg");
    client_->download(
        request,
        [&](const HttpResponse& response, const std::string& name) {
            EXPECT_EQ(response.statusCode, 200);
            suggested = name;
            return folder.toStdString();
        },
        [&](std::int64_t received, std::int64_t total) { progress.emplace_back(received, total); },
        [&](Result<std::string> path) { result = std::move(path); });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));

    ASSERT_TRUE(result->ok()) << result->error().localizedDescription;
    EXPECT_EQ(suggested, "update.pkg");
    EXPECT_EQ(result->value(), (folder + "/update.pkg").toStdString());
    EXPECT_EQ(readFile(folder + "/update.pkg"), body);
    // The exact listing also proves that no temporary file stays beside the finished one.
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"update.pkg"});
    ASSERT_FALSE(progress.empty());
    // The received count may repeat but must not fall.
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_LE(progress[i - 1].first, progress[i].first);
    }
    // The last report has to be complete: 524288 bytes received of 524288.
    EXPECT_EQ(progress.back(), std::make_pair(static_cast<std::int64_t>(body.size()),
                                              static_cast<std::int64_t>(body.size())));
}

TEST_F(QtHttpClientTest, CancelledDownloadLeavesNoFile) {
    server_.routes().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
                // The first call sends 16 KiB, enough to trigger a progress report. The next has a
                // non-zero offset and waits at the gate, so the download cannot finish before it
                // is cancelled.
                if (offset > 0) {
                    gate_.wait();  // hold the rest back until the test is over
                    return false;
                }
                const std::string chunk(16 * 1024, 'x');
                return sink.write(chunk.data(), chunk.size());
            });
    });
    server_.start();
    const QString folder = temp_.filePath("downloads");

    std::optional<Result<std::string>> result;
    // Declared before the call so the progress callback can capture it by reference; it refers to
    // the running download once the assignment below is done.
    RequestHandle handle;
    HttpRequest request;
    request.url = server_.url("/endless");
    handle = client_->download(
        request, [&](const HttpResponse&, const std::string&) { return folder.toStdString(); },
        [&](std::int64_t, std::int64_t) { handle.cancel(); },
        [&](Result<std::string> path) { result = std::move(path); });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));

    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().code, url_error::kCancelled);
    EXPECT_TRUE(filesIn(folder).empty());
}

TEST_F(QtHttpClientTest, DownloadOfAnErrorStatusFailsAndLeavesNoFile) {
    server_.routes().Get("/missing.pkg", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<html>not found</html>", "text/html");
    });
    server_.start();
    const QString folder = temp_.filePath("downloads");
    HttpRequest request;
    request.url = server_.url("/missing.pkg");
    // No validation is passed in, so the download refuses the status by its own rule, and the 404
    // page must not be saved as if it were the package.
    const auto result = downloadAndWait(request, folder);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, url_error::kBadServerResponse);
    EXPECT_EQ(result.error().userInfo.json().at("statusCode"), 404);
    EXPECT_TRUE(filesIn(folder).empty());
}

// A body past the request's limit, announced or only sent, is refused as it comes: no part file
// stays and an earlier file of the same name is kept.
TEST_F(QtHttpClientTest, ADownloadPastItsLimitIsRefusedAndLeavesNoPartFile) {
    // 307200 bytes, which is not a multiple of the 16 KiB chunks used below.
    constexpr std::size_t kLimit = 300 * 1024;
    // Builds a handler for a body of the given size. It captures by value because the handler
    // outlives this call.
    auto serve = [](std::size_t size, bool announced) {
        return [size, announced](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Disposition", "attachment; filename=\"big.pkg\"");
            auto piece = [size](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // The last piece is cut to what remains: at offset 294912 of 307200 it is 12288
                // bytes, not 16384. The offset must not exceed the size, or the unsigned
                // subtraction would wrap.
                const std::string bytes(std::min<std::size_t>(length, size - offset), 'p');
                return sink.write(bytes.data(), bytes.size());
            };
            // With a known size the length goes out in the headers, so the client can refuse
            // before reading the body. The chunked form gives no length, so it has to count what
            // arrives.
            if (announced) {
                res.set_content_provider(size, "application/octet-stream", piece);
                return;
            }
            res.set_chunked_content_provider(
                "application/octet-stream",
                [size, piece](std::size_t offset, httplib::DataSink& sink) {
                    // Ends the chunked body properly, and keeps the piece function from being
                    // called with nothing left to send.
                    if (offset >= size) {
                        sink.done();
                        return true;
                    }
                    return piece(offset, 16 * 1024, sink);
                });
        };
    };
    server_.routes().Get("/announced", serve(4 * kLimit, true));
    server_.routes().Get("/chunked", serve(4 * kLimit, false));
    // Exactly as long as the limit and still accepted, so the limit is inclusive.
    server_.routes().Get("/fits", serve(kLimit, false));
    server_.start();
    struct Case {
        const char* path;
        bool ok;
    };
    for (const Case c : {Case{"/announced", false}, Case{"/chunked", false}, Case{"/fits", true}}) {
        SCOPED_TRACE(c.path);
        QTemporaryDir root;
        const QString folder = root.filePath("inbox");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile earlier(folder + "/big.pkg");
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();
        HttpRequest request;
        request.url = server_.url(c.path);
        request.maxBodyBytes = kLimit;
        const auto result = downloadAndWait(request, folder);
        // Holds for both outcomes: a success replaces the earlier file, a refusal keeps it, and
        // neither leaves a part file. It comes before the branch so that it covers them all.
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{"big.pkg"});
        if (c.ok) {
            ASSERT_TRUE(result.ok()) << result.error().localizedDescription;
            EXPECT_EQ(QFileInfo(folder + "/big.pkg").size(), static_cast<qint64>(kLimit));
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, url_error::kDataLengthExceedsMaximum);
        // The seven bytes of "earlier", so the old file was not truncated when the refused
        // download began.
        EXPECT_EQ(QFileInfo(folder + "/big.pkg").size(), 7);
    }
}

TEST_F(QtHttpClientTest, HostileSuggestedNamesLandAsPlainFilesInTheFolder) {
    std::string disposition;
    // Guards the header text, which the test writes and a server thread reads.
    std::mutex mutex;
    server_.routes().Get("/files/pkg.bin", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        res.set_header("Content-Disposition", disposition);
        res.set_content("data", "application/octet-stream");
    });
    server_.start();
    struct Case {
        std::string header;
        std::string name;
    };
    // Only the part after the last slash or backslash is kept, and an empty name or ".." falls
    // back to the URL's last segment. The encoded name is decoded first: "..%2F..%2Fevil%0A.sh"
    // turns into a path with a line break in it and ends as "evil.sh". The encoded form wins over
    // the plain one, even when both are given.
    const Case cases[] = {
        {"attachment; filename=\"../../etc/passwd\"", "passwd"},
        {"attachment; filename=\"a/b\"", "b"},
        {"attachment; filename=\"..\\\\..\\\\win.ini\"", "win.ini"},
        {"attachment; filename=\"\"", "pkg.bin"},
        {"attachment; filename=\"..\"", "pkg.bin"},
        {"attachment; filename*=UTF-8''..%2F..%2Fevil%0A.sh", "evil.sh"},
        {"attachment; filename*=UTF-8''%C5%BC%C3%B3%C5%82w.pkg; filename=\"x\"", "żółw.pkg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        QTemporaryDir root;
        // The test does not create this folder, so the download has to.
        const QString folder = root.filePath("inbox");
        {
            // Released before the request goes out. Held any longer, it would block the handler
            // and the request could not finish.
            std::lock_guard lock(mutex);
            disposition = c.header;
        }
        HttpRequest request;
        request.url = server_.url("/files/pkg.bin");
        std::string suggested;
        const auto result = downloadAndWait(request, folder, &suggested);
        ASSERT_TRUE(result.ok()) << result.error().localizedDescription;
        EXPECT_EQ(suggested, c.name);
        EXPECT_EQ(result.value(), (folder + "/").toStdString() + c.name);
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{c.name});
        // Looks one level up as well, where a name that climbed out of the folder would show.
        EXPECT_EQ(filesIn(root.path()), std::vector<std::string>{"inbox"});
    }
}

}  // namespace
}  // namespace qox::platform
