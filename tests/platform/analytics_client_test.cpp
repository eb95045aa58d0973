/*
 * Drives the analytics client through its whole cycle: events are tracked into a queue file,
 * flushed in batches over HTTP, and removed once acknowledged, while identity, super properties
 * and the opt-out are kept in the folder across restarts. The clock, the HTTP client and the main
 * queue are replaced, so nothing depends on real time or a network. Replies take effect only when
 * the main queue is drained, hence the flush-then-drain pairs. A restart is played by building a
 * second client on the same folder.
 */
#include "platform/fakes.h"
#include "platform/manual_main_queue.h"
#include "platform/queued_analytics_client.h"
#include "platform/recording_http_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace qox::platform {
namespace {

namespace fs = std::filesystem;

class QueuedAnalyticsClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The backend is global to the process. It is set before a client exists and cleared in
        // TearDown, so that no test runs on another's queue.
        MainQueue::setBackend(queue_);
        folder_ = fs::temp_directory_path() /
                  ("qox-analytics-" + makeRequestId());  // unique per process and test
        // By default each upload succeeds at once; a test that needs to hold one back replaces
        // this handler.
        http_->setHandler([](const HttpRequest&) { return RecordingHttpClient::Reply::ok(""); });
    }
    void TearDown() override {
        MainQueue::setBackend(nullptr);
        fs::remove_all(folder_);
    }

    std::unique_ptr<QueuedAnalyticsClient> makeClient() {
        QueuedAnalyticsClient::Options options;
        options.folder = folder_.string();
        options.endpoint = "https://analytics.example/track";
        // Reads now_ at each call, so a test moves the client's time by changing the field.
        options.now = [this] { return now_; };
        options.onError = [this](const Error& error) { errors_.push_back(error); };
        return std::make_unique<QueuedAnalyticsClient>(http_, options);
    }

    // The events of every batch sent so far, in order.
    std::vector<nlohmann::json> sentEvents() const {
        // Each request body is a JSON array holding one batch. Flattening them keeps the sending
        // order but hides the batch borders, so tests that care about those count the requests.
        std::vector<nlohmann::json> events;
        for (const auto& request : http_->requests()) {
            for (const auto& event : nlohmann::json::parse(request.body)) {
                events.push_back(event);
            }
        }
        return events;
    }

    std::shared_ptr<ManualMainQueue> queue_ = std::make_shared<ManualMainQueue>();
    std::shared_ptr<RecordingHttpClient> http_ = std::make_shared<RecordingHttpClient>();
    fs::path folder_;
    std::chrono::system_clock::time_point now_{std::chrono::seconds(1'700'000'000)};
    std::vector<Error> errors_;
};

TEST_F(QueuedAnalyticsClientTest, TimedEventCarriesItsDurationOnce) {
    auto client = makeClient();
    client->timeEvent("app_ttc");
    // 2500 ms after the start at 1'700'000'000 s gives a duration of 2.5 s and an event time of
    // 1'700'000'002'500 ms. The first track uses up the timer, so the second event has no
    // duration.
    now_ += std::chrono::milliseconds(2500);
    client->track("app_ttc");
    client->track("app_ttc");
    client->flush();
    queue_->drain();

    const auto events = sentEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_DOUBLE_EQ(events[0]["properties"]["$duration"].get<double>(), 2.5);
    EXPECT_FALSE(events[1]["properties"].contains("$duration"));
    EXPECT_EQ(events[0]["properties"]["time"], 1'700'000'002'500);
}

TEST_F(QueuedAnalyticsClientTest, IdentityAndSuperPropertiesPersistUntilReset) {
    std::string anonymous;
    {
        // The inner scope destroys this client before the next one opens the same folder.
        auto client = makeClient();
        anonymous = client->distinctId();
        EXPECT_EQ(anonymous.size(), 36u);
        client->identify("user-42");
        client->registerSuperProperties({{"username", "jan"}, {"test_group", "GroupA"}});
    }
    auto client = makeClient();  // a restart
    EXPECT_EQ(client->distinctId(), "user-42");
    client->track("after_restart");
    // The first event is still queued at this point. It must go out with the old identity, which
    // shows that identity is fixed when an event is tracked, not when it is sent.
    client->reset();
    EXPECT_NE(client->distinctId(), "user-42");
    // Reset makes a new identity rather than going back to the one used before identify().
    EXPECT_NE(client->distinctId(), anonymous);
    client->track("after_reset");
    client->flush();
    queue_->drain();

    const auto events = sentEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["properties"]["distinct_id"], "user-42");
    EXPECT_EQ(events[0]["properties"]["username"], "jan");
    EXPECT_EQ(events[1]["properties"]["distinct_id"], client->distinctId());
    EXPECT_FALSE(events[1]["properties"].contains("username"));
}

TEST_F(QueuedAnalyticsClientTest, UnchangedPropertiesAreWrittenOnlyWhenTheFileLacksThem) {
    // The folder cannot be made: a file stands in its place.
    std::ofstream(folder_) << "in the way";
    auto client = makeClient();
    client->registerSuperProperties({{"test_group", "GroupA"}});
    // The write failed and was reported, yet the client still holds the properties in memory.
    EXPECT_FALSE(errors_.empty());
    fs::remove(folder_);
    // The same properties again: the failed write is made up for.
    client->registerSuperProperties({{"test_group", "GroupA"}});
    const fs::path state = folder_ / "analytics-state.json";
    ASSERT_TRUE(fs::exists(state));
    // With the file gone, a write would show by bringing it back; that is how the next check can
    // tell that none took place.
    fs::remove(state);
    // Written already: nothing changes, nothing is written.
    client->registerSuperProperties({{"test_group", "GroupA"}});
    EXPECT_FALSE(fs::exists(state));
    client->registerSuperProperties({{"test_group", "GroupB"}});
    ASSERT_TRUE(fs::exists(state));

    // The last value written has to be the one a new client reads.
    auto restarted = makeClient();
    restarted->track("after_restart");
    restarted->flush();
    queue_->drain();
    const auto events = sentEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["properties"]["test_group"], "GroupB");
}

TEST_F(QueuedAnalyticsClientTest, OptOutDropsTheQueueAndQueuesNothingEvenAfterRestart) {
    {
        auto client = makeClient();
        client->track("before");
        client->optOutTracking();
        EXPECT_TRUE(client->hasOptedOut());
        // Opting out empties the queue right away, so the event tracked before it is never sent,
        // even after opting in again.
        EXPECT_EQ(client->queuedCount(), 0u);
    }
    auto client = makeClient();
    EXPECT_TRUE(client->hasOptedOut());
    client->track("while_out");
    client->flush();
    queue_->drain();
    // Not even an empty batch may be sent while the user is opted out.
    EXPECT_TRUE(http_->requests().empty());

    client->optInTracking();
    client->track("back");
    client->flush();
    queue_->drain();
    const auto events = sentEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["event"], "back");
}

TEST_F(QueuedAnalyticsClientTest, CorruptLinesAreMovedAsideAndReported) {
    auto client = makeClient();
    client->track("good_1");
    {
        // Appending leaves good_1 in place and adds three bad lines: text that is not JSON, JSON
        // that is not an object, and a line without its end.
        std::ofstream out(client->queuePath(), std::ios::app);
        out << "{not json\n[1,2]\n{\"event\":\"half";  // the last line cut short by a crash
    }
    // The file now ends in the middle of a line. This event must still become a line of its own,
    // or it would be lost along with the broken one.
    client->track("good_2");
    client->flush();
    queue_->drain();

    const auto events = sentEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event"], "good_1");
    EXPECT_EQ(events[1]["event"], "good_2");
    // One report covers all three lines and carries their number.
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].localizedDescription.find("3 corrupt"), std::string::npos);
    std::ifstream aside(folder_ / "analytics-queue.corrupt.jsonl");
    std::string line;
    int lines = 0;
    while (std::getline(aside, line)) {
        ++lines;
    }
    EXPECT_EQ(lines, 3);
    // Corrupt lines leave the queue as well; otherwise they would be met again at the next flush.
    EXPECT_EQ(client->queuedCount(), 0u);
}

TEST_F(QueuedAnalyticsClientTest, LargeQueuesGoOutInBatchesEventsTrackedMeanwhileKept) {
    QueuedAnalyticsClient::Options options;
    options.folder = folder_.string();
    options.endpoint = "https://analytics.example/track";
    options.batchSize = 2;
    http_->setHandler(nullptr);  // hold each upload until answered
    QueuedAnalyticsClient client(http_, options);
    for (int i = 0; i < 3; ++i) {
        client.track("e" + std::to_string(i));
    }
    client.flush();
    // The first upload, with e0 and e1, is still open. Its acknowledgement may remove only those
    // two, so this event has to survive it.
    client.track("during_upload");
    ASSERT_TRUE(http_->completeNext(RecordingHttpClient::Reply::ok("")));
    queue_->drain();  // first batch acknowledged: the next one goes out
    ASSERT_TRUE(http_->completeNext(RecordingHttpClient::Reply::ok("")));
    queue_->drain();

    const auto events = sentEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3]["event"], "during_upload");
    // Four events at two per batch: e2 shares the second request with the event tracked during the
    // upload.
    EXPECT_EQ(http_->requests().size(), 2u);
    EXPECT_EQ(client.queuedCount(), 0u);
}

TEST(RecordingAnalyticsClientTest, RecordsTrackCalls) {
    RecordingAnalyticsClient client;
    client.initialize("abcdef", std::chrono::seconds(60));
    client.track("app_launched", {{"a", 1}});
    ASSERT_EQ(client.tracked().size(), 1u);
    EXPECT_EQ(client.tracked()[0]["properties"]["a"], 1);
    // The interval is recorded in milliseconds, so 60 seconds appear as 60000.
    EXPECT_EQ(client.calls()[0]["flushIntervalMs"], 60000);
}

}  // namespace
}  // namespace qox::platform
