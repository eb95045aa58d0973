/*
 * Runs the queued analytics client over the real Qt HTTP client against a local server. Events go
 * from track() into a queue kept in a folder, and a flush, whether called directly or by the
 * scheduled tick, posts them as one JSON array. They leave the queue only when the server accepts
 * them. The tests hold the timer in their own hands and look at three places: what the server
 * stored, what is still queued and which errors were reported.
 */
#include "platform/qt/qt_http_client.h"
#include "platform/queued_analytics_client.h"

#include "test_server.h"

#include <gtest/gtest.h>

#include <atomic>

namespace qox::platform {
namespace {

using testing::TestServer;
using testing::waitFor;

class QtAnalyticsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.routes().Post("/track",
                              [this](const httplib::Request& req, httplib::Response& res) {
                                  // Read on the server's thread while the test may change it,
                                  // hence the atomic; the mutex does the same job for the stored
                                  // batches.
                                  res.status = status_.load();
                                  // Only accepted uploads are stored, so batches() does not show a
                                  // rejected one, although the server's own request count still
                                  // includes it.
                                  if (res.status == 200) {
                                      std::lock_guard lock(mutex_);
                                      batches_.push_back(nlohmann::json::parse(req.body));
                                  }
                              });
        server_.start();
        auto http = QtHttpClient::create(QtHttpClient::Options{});
        // A fatal failure in SetUp() keeps the test body from running, so the tests can use http_
        // without checking it.
        ASSERT_TRUE(http.ok());
        http_ = http.value();
    }

    std::unique_ptr<QueuedAnalyticsClient> makeClient(std::string endpoint) {
        QueuedAnalyticsClient::Options options;
        // Every client a test makes shares this folder, which is how a second client finds the
        // events the first one left behind.
        options.folder = temp_.path().toStdString();
        options.endpoint = std::move(endpoint);
        // Stands in for a real timer: it notes the interval and keeps the callback, and time
        // passes only when a test calls tick_().
        options.schedule = [this](std::chrono::milliseconds interval, std::function<void()> tick) {
            scheduled_.push_back(interval);
            tick_ = std::move(tick);
        };
        options.onError = [this](const Error& error) { errors_.push_back(error); };
        return std::make_unique<QueuedAnalyticsClient>(http_, options);
    }

    // Returns a copy made under the lock, so a test can inspect it while the server thread goes on
    // appending.
    std::vector<nlohmann::json> batches() {
        std::lock_guard lock(mutex_);
        return batches_;
    }
    QTemporaryDir temp_;
    TestServer server_;
    std::shared_ptr<QtHttpClient> http_;
    std::atomic<int> status_{200};
    std::mutex mutex_;
    std::vector<nlohmann::json> batches_;
    std::vector<std::chrono::milliseconds> scheduled_;
    std::function<void()> tick_;
    std::vector<Error> errors_;
};

TEST_F(QtAnalyticsTest, QueuedEventsGoOutInOneBatchOnTheFlushTick) {
    auto client = makeClient(server_.url("/track"));
    client->registerSuperProperties({{"locale", "en"}});
    client->track("app_launched");
    client->track("app_click", {{"action", "connect"}, {"locale", "pl"}});
    client->track("app_view");
    // Events are accepted and counted before initialize() has supplied a token.
    EXPECT_EQ(client->queuedCount(), 3u);
    EXPECT_TRUE(server_.seen().empty());  // nothing goes out before the timer fires

    client->initialize("abcdef", std::chrono::seconds(60));
    // initialize() arms the timer once, with the interval it was given, and sends nothing by
    // itself.
    ASSERT_EQ(scheduled_, std::vector<std::chrono::milliseconds>{std::chrono::seconds(60)});
    tick_();
    // The queue empties only after the upload has been answered, so this also waits for the reply.
    ASSERT_TRUE(waitFor([&] { return client->queuedCount() == 0; }));

    ASSERT_EQ(server_.count("/track"), 1u);
    const auto sent = batches();
    ASSERT_EQ(sent.size(), 1u);
    const auto& batch = sent[0];
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0]["event"], "app_launched");
    EXPECT_EQ(batch[1]["event"], "app_click");
    EXPECT_EQ(batch[1]["properties"]["action"], "connect");
    EXPECT_EQ(batch[1]["properties"]["locale"], "pl");  // the event's own value wins
    EXPECT_EQ(batch[2]["properties"]["locale"], "en");
    // These events were tracked before initialize(), yet each carries its token, so the token must
    // not be fixed at the time of track().
    for (const auto& event : batch) {
        EXPECT_EQ(event["properties"]["token"], "abcdef");
        EXPECT_EQ(event["properties"]["distinct_id"], client->distinctId());
    }
    EXPECT_EQ(server_.seen()[0].header("Content-Type"), "application/json");
    EXPECT_EQ(scheduled_.size(), 2u);  // the loop re-arms itself
    EXPECT_TRUE(errors_.empty());
}

TEST_F(QtAnalyticsTest, FailedUploadKeepsEventsAndTheyArriveAfterARestart) {
    // The server refuses every upload until the status is set back to 200.
    status_ = 500;
    {
        // The scope ends the first client's life, which plays the part of the application quitting
        // with events unsent.
        auto client = makeClient(server_.url("/track"));
        client->initialize("abcdef", std::chrono::seconds(60));
        client->track("first");
        client->track("second");
        client->flush();
        ASSERT_TRUE(waitFor([&] { return !errors_.empty(); }));
        EXPECT_EQ(errors_[0].code, url_error::kBadServerResponse);
        EXPECT_EQ(client->queuedCount(), 2u);
    }
    status_ = 200;
    auto restarted = makeClient(server_.url("/track"));
    // Counted before initialize() and with nothing new tracked, so both events must have come from
    // the folder.
    EXPECT_EQ(restarted->queuedCount(), 2u);
    restarted->initialize("abcdef", std::chrono::seconds(60));
    restarted->flush();
    ASSERT_TRUE(waitFor([&] { return restarted->queuedCount() == 0; }));
    const auto sent = batches();
    // The refused upload was not stored, so the single batch here is the one sent after the
    // restart, with the events in their first order.
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 2u);
    EXPECT_EQ(sent[0][0]["event"], "first");
    EXPECT_EQ(sent[0][1]["event"], "second");
}

TEST_F(QtAnalyticsTest, WithoutAnEndpointEventsStayLocalWithoutError) {
    auto client = makeClient("");
    client->initialize("abcdef", std::chrono::seconds(60));
    client->track("app_launched");
    // Both routes to an upload are tried, the direct flush and the timer's tick.
    client->flush();
    tick_();
    // Give a wrongly sent request every chance to arrive before checking that none did.
    bool probed = false;
    HttpRequest probe;
    probe.url = server_.url("/probe");
    // The probe uses the same HTTP client and server as an upload would. Only its completion
    // matters, not its status, as the server has no route for it here.
    http_->send(probe, nullptr, false, [&](DataResponse) { probed = true; });
    ASSERT_TRUE(waitFor([&] { return probed; }));
    EXPECT_EQ(server_.count("/track"), 0u);
    EXPECT_EQ(client->queuedCount(), 1u);
    EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace qox::platform
