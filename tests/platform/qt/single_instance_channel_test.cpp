#include "platform/qt/single_instance_channel.h"

#include "qt_test_support.h"
#include "temp_dir.h"

#include <QLocalSocket>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace qox::platform {
namespace {

using testing::processEventsUntil;

struct ChannelTest : ::testing::Test {
    ChannelTest() { testing::application(); }

    // Runs `work` off the GUI thread (the channel's client blocks) while the event loop turns.
    template <typename Work>
    auto offThread(Work work) {
        auto future = std::async(std::launch::async, work);
        EXPECT_TRUE(processEventsUntil(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return future.get();
    }

    testing::TempDir dir;
    std::string path = dir.file("QoxVPN.sock");
    std::vector<std::string> received;
    SingleInstanceChannel channel;
};

TEST(SingleInstanceChannelRules, AcceptsOnlyOneSignInAddressWithinTheLimit) {
    const std::string prefix = "b2bqoxvpn://apps.example.test/callback?code=";
    const struct {
        std::string url;
        bool accepted;
    } cases[] = {
        {prefix + "c&state=s", true},
        {"B2BQOXVPN://apps.example.test/callback", true},
        {prefix + std::string(SingleInstanceChannel::kMaxUrlBytes - prefix.size(), 'a'), true},
        {prefix + std::string(SingleInstanceChannel::kMaxUrlBytes - prefix.size() + 1, 'a'), false},
        {"https://apps.example.test/callback?code=c", false},
        {"file:///etc/passwd", false},
        {"b2bqoxvpn:", false},
        {"", false},
        {prefix + "c\nb2bqoxvpn://other", false},
        {prefix + "c\r", false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(SingleInstanceChannel::isAcceptedUrl(entry.url), entry.accepted)
            << entry.url.substr(0, 80);
    }
    EXPECT_EQ(SingleInstanceChannel::urlArgument({"QoxVPN", "--x", prefix + "c"}), prefix + "c");
    EXPECT_EQ(SingleInstanceChannel::urlArgument({"QoxVPN", "https://a.test/"}), std::nullopt);
}

TEST_F(ChannelTest, ASecondStartHandsItsAddressOverAndEndsWithZero) {
    ASSERT_TRUE(channel.listen([this](const std::string& url) { received.push_back(url); }, path));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << "only the owner may connect";

    const std::string url = "b2bqoxvpn://apps.example.test/callback?code=abc&state=xyz";
    const auto exit = offThread([&] { return forwardToRunningInstance({"QoxVPN", url}, path); });
    EXPECT_EQ(exit, std::optional<int>(0));
    ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<std::string>{url});

    // Nobody listening: this start goes on by itself, with or without an address.
    EXPECT_EQ(forwardToRunningInstance({"QoxVPN", url}, dir.file("none.sock")), std::nullopt);
    EXPECT_EQ(forwardToRunningInstance({"QoxVPN"}, dir.file("none.sock")), std::nullopt);
}

TEST_F(ChannelTest, APlainSecondStartShowsTheRunningWindowInstead) {
    ASSERT_TRUE(channel.listen([this](const std::string& url) { received.push_back(url); }, path));
    // An instance that cannot show a window lets the second start go on.
    EXPECT_EQ(offThread([&] { return forwardToRunningInstance({"QoxVPN"}, path); }), std::nullopt);
    int shown = 0;
    channel.setShowHandler([&] { ++shown; });
    EXPECT_EQ(offThread([&] {
                  return forwardToRunningInstance({"QoxVPN", "--x"}, path);
              }),
              std::optional<int>(0));
    ASSERT_TRUE(processEventsUntil([&] { return shown == 1; }));
    EXPECT_TRUE(received.empty()) << "a show request is no sign-in address";
}

TEST_F(ChannelTest, JunkOtherSchemesAndOverLongMessagesReachNobody) {
    ASSERT_TRUE(channel.listen([this](const std::string& url) { received.push_back(url); }, path));
    const std::vector<QByteArray> messages = {
        "https://evil.example.test/\n",
        QByteArray(SingleInstanceChannel::kMaxUrlBytes + 10, 'b'),
        "b2bqoxvpn://apps.example.test/callback?code=1\x01\n",
        "\n",
    };
    for (const auto& message : messages) {
        const bool answered = offThread([&] {
            QLocalSocket socket;
            socket.connectToServer(QString::fromStdString(path));
            if (!socket.waitForConnected(2000)) return true;
            socket.write(message);
            socket.waitForBytesWritten(2000);
            socket.waitForReadyRead(2000);
            return socket.readAll().startsWith("ok");
        });
        EXPECT_FALSE(answered) << message.left(40).toStdString();
    }
    // A well-formed address still arrives afterwards.
    const std::string url = "b2bqoxvpn://apps.example.test/callback?code=c&state=s";
    EXPECT_TRUE(offThread([&] { return SingleInstanceChannel::forward(url, path).ok(); }));
    ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<std::string>{url});
}

TEST_F(ChannelTest, AStaleSocketIsReplacedButALiveInstanceIsKept) {
    std::ofstream(path) << "left by a crashed run";
    ASSERT_TRUE(channel.listen([](const std::string&) {}, path));
    SingleInstanceChannel second;
    const auto taken = second.listen([](const std::string&) {}, path);
    ASSERT_FALSE(taken.ok());
    EXPECT_TRUE(channel.isListening());
    EXPECT_FALSE(second.isListening());
}

}  // namespace
}  // namespace qox::platform
