#include "platform/qt/single_instance_channel.h"

#include "qt_test_support.h"
#include "scoped_env.h"
#include "temp_dir.h"

#include <QLocalSocket>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qox::platform {
namespace {

using testing::processEventsUntil;
using testing::ScopedEnv;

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

    // A second start, with an address and without, waits for an answer that never comes and
    // ends without going on as a second instance.
    void expectEveryStartEndsUnanswered() {
        const std::string url = "b2bqoxvpn://apps.example.test/callback?code=c&state=s";
        constexpr std::chrono::milliseconds wait(300);
        EXPECT_EQ(forwardToRunningInstance({"QoxVPN", url}, path, wait),
                  std::optional<int>(SingleInstanceChannel::kNoAnswerExitCode));
        EXPECT_EQ(forwardToRunningInstance({"QoxVPN"}, path, wait),
                  std::optional<int>(SingleInstanceChannel::kNoAnswerExitCode));
    }

    // A bare listening socket at `path`, standing in for an instance that misbehaves.
    int rawListener(int backlog) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(fd, backlog), 0);
        return fd;
    }

    testing::TempDir dir;
    std::string path = dir.file("QoxVPN.sock");
    sockaddr_un address = [this] {
        sockaddr_un made{};
        made.sun_family = AF_UNIX;
        std::snprintf(made.sun_path, sizeof(made.sun_path), "%s", path.c_str());
        return made;
    }();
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

// A listener that takes the connection but never answers (a hung instance): the second start
// gives up after its wait and ends, never going on as a second instance.
TEST_F(ChannelTest, ASilentListenerEndsTheSecondStartWithAnError) {
    const int fd = rawListener(2);
    ASSERT_FALSE(HasFailure());
    expectEveryStartEndsUnanswered();
    ::close(fd);
}

// A running instance whose answer comes late (its event loop busy on a loaded machine): the
// second start waits for it and ends with zero rather than handling the address itself.
TEST_F(ChannelTest, ASecondStartWaitsForALateAnswer) {
    const int fd = rawListener(1);
    ASSERT_FALSE(HasFailure());
    constexpr auto late = std::chrono::milliseconds(SingleInstanceChannel::kTimeoutMs) * 3 / 2;
    auto listener = std::async(std::launch::async, [fd, late] {
        const int client = ::accept(fd, nullptr, nullptr);
        std::string line;
        char c = 0;
        while (::read(client, &c, 1) == 1 && c != '\n') line += c;
        // Stands for the instance's busy event loop.
        std::this_thread::sleep_for(late);
        const ssize_t answered = ::send(client, "ok\n", 3, MSG_NOSIGNAL);
        ::close(client);
        return answered == 3 ? line : std::string();
    });
    const std::string url = "b2bqoxvpn://apps.example.test/callback?code=c&state=s";
    EXPECT_EQ(forwardToRunningInstance({"QoxVPN", url}, path), std::optional<int>(0));
    EXPECT_EQ(listener.get(), url);
    ::close(fd);
}

// A second start slowed between connecting and sending (a loaded machine) still hands its
// address over: the instance does not drop the connection meanwhile.
TEST_F(ChannelTest, ASlowSecondStartStillHandsItsAddressOver) {
    ASSERT_TRUE(channel.listen([this](const std::string& url) { received.push_back(url); }, path));
    const std::string url = "b2bqoxvpn://apps.example.test/callback?code=c&state=s";
    const bool answered = offThread([&] {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(path));
        if (!socket.waitForConnected(20000)) return false;
        // Stands for the second start's stall.
        std::this_thread::sleep_for(std::chrono::milliseconds(SingleInstanceChannel::kTimeoutMs) *
                                    3 / 2);
        socket.write(QByteArray::fromStdString(url + "\n"));
        socket.waitForBytesWritten(20000);
        socket.waitForReadyRead(20000);
        return socket.readAll().startsWith("ok");
    });
    EXPECT_TRUE(answered);
    ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<std::string>{url});
}

// An instance too busy to take connections at once (its backlog full): the second start waits
// for it within the time-out rather than giving up, and its message arrives.
TEST_F(ChannelTest, ABusyListenerStillGetsTheMessage) {
    const int fd = rawListener(0);
    ASSERT_FALSE(HasFailure());
    const int filler = ::socket(AF_UNIX, SOCK_STREAM, 0);  // takes the one backlog place
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    auto listener = std::async(std::launch::async, [fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(::accept(fd, nullptr, nullptr));  // the filler
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 3000) != 1) return std::string();  // nobody came
        const int client = ::accept(fd, nullptr, nullptr);
        std::string line;
        char c = 0;
        while (::read(client, &c, 1) == 1 && c != '\n') line += c;
        const ssize_t answered = ::write(client, "ok\n", 3);
        ::close(client);
        return answered == 3 ? line : std::string();
    });
    EXPECT_TRUE(SingleInstanceChannel::forwardShow(path));
    EXPECT_EQ(listener.get(), SingleInstanceChannel::kShowMessage);
    ::close(filler);
    ::close(fd);
}

// Connections that fill the queue of the listener at `at` (nobody accepts them meanwhile);
// closed with the list. Empty when the queue did not fill.
struct QueueFiller {
    explicit QueueFiller(const sockaddr_un& at) {
        for (int tries = 0; tries < 4096; ++tries) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0) break;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) == 0) {
                fds.push_back(fd);
                continue;
            }
            full = errno == EAGAIN;
            ::close(fd);
            break;
        }
    }
    ~QueueFiller() { release(); }
    void release() {
        for (const int fd : fds) ::close(fd);
        fds.clear();
    }
    bool full = false;
    std::vector<int> fds;
};

// A listener whose queue is full (a stopped instance, its socket's queue filled): every start
// takes it for a running instance. A second start ends instead of going on beside it, with or
// without an address, and no start replaces its socket; once it takes connections again it is
// reached as before.
TEST_F(ChannelTest, AFullQueueIsARunningInstance) {
    const int fd = rawListener(0);
    ASSERT_FALSE(HasFailure());
    QueueFiller filler(address);
    ASSERT_TRUE(filler.full);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    expectEveryStartEndsUnanswered();
    EXPECT_EQ(SingleInstanceChannel::probe(path), SingleInstanceChannel::Listener::Busy);
    EXPECT_FALSE(channel.listen([](const std::string&) {}, path).ok());
    EXPECT_FALSE(channel.isListening());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the running instance's socket was replaced";
    // The listener takes its queue: the next start reaches it.
    for (std::size_t n = 0; n < filler.fds.size(); ++n) ::close(::accept(fd, nullptr, nullptr));
    filler.release();
    EXPECT_EQ(SingleInstanceChannel::probe(path), SingleInstanceChannel::Listener::Connected);
    ::close(fd);
    // Gone: nobody listens, so the next start may take the place.
    EXPECT_EQ(SingleInstanceChannel::probe(path), SingleInstanceChannel::Listener::None);
    EXPECT_TRUE(channel.listen([](const std::string&) {}, path).ok());
}

// The same with the instance's own channel, its queue filled while its event loop stands: the
// second start ends, a third cannot take the socket, and the address that comes once the loop
// turns again reaches the first instance.
TEST_F(ChannelTest, AStoppedInstanceKeepsItsSocket) {
    ASSERT_TRUE(channel.listen([this](const std::string& url) { received.push_back(url); }, path));
    QueueFiller filler(address);
    ASSERT_TRUE(filler.full);
    const std::string url = "b2bqoxvpn://apps.example.test/callback?code=c&state=s";
    EXPECT_EQ(forwardToRunningInstance({"QoxVPN", url}, path, std::chrono::milliseconds(300)),
              std::optional<int>(SingleInstanceChannel::kNoAnswerExitCode));
    SingleInstanceChannel third;
    EXPECT_FALSE(third.listen([](const std::string&) {}, path).ok());
    EXPECT_FALSE(third.isListening());
    filler.release();
    EXPECT_EQ(offThread([&] {
                  return forwardToRunningInstance({"QoxVPN", url}, path);
              }),
              std::optional<int>(0));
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

constexpr uid_t kNobody = 65534;

TEST(SingleInstanceChannelPlace, WithoutARuntimeFolderTheSocketGoesIntoAFolderOfOurOwn) {
    testing::TempDir tmp;
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmpdir("TMPDIR", tmp.str().c_str());
    const std::string folder = tmp.file("QoxVPN-" + std::to_string(::getuid()));
    namespace fs = std::filesystem;
    struct Case {
        const char* label;
        std::function<bool()> arrange;  // false: the row cannot run here
        bool taken;
    };
    const std::vector<Case> cases = {
        {"absent: made 0700", [] { return true; }, true},
        {"ours but open to all: narrowed", [&] { return ::mkdir(folder.c_str(), 0777) == 0; },
         true},
        {"a symlink to a folder of ours",
         [&] {
             fs::create_directory(tmp.file("elsewhere"));
             fs::create_directory_symlink(tmp.file("elsewhere"), folder);
             return true;
         },
         false},
        {"a plain file", [&] { return tmp.write(fs::path(folder).filename(), "x") == folder; },
         false},
        {"another user's folder",
         [&] {
             return ::geteuid() == 0 && ::mkdir(folder.c_str(), 0700) == 0 &&
                    ::chown(folder.c_str(), kNobody, kNobody) == 0;
         },
         false},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        if (!c.arrange()) {
            std::cout << "skipped, needs root: " << c.label << "\n";
            continue;
        }
        const std::string path = SingleInstanceChannel::defaultSocketPath();
        if (!c.taken) {
            EXPECT_EQ(path, "") << c.label;
            continue;
        }
        EXPECT_EQ(path, folder + "/QoxVPN.sock") << c.label;
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << c.label;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << c.label;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << c.label;
        EXPECT_EQ(info.st_uid, ::geteuid()) << c.label;
    }
    // No safe place: this start neither hands its address on nor listens.
    EXPECT_EQ(forwardToRunningInstance({"QoxVPN", "b2bqoxvpn://a.test/callback?code=c"}, ""),
              std::nullopt);
    SingleInstanceChannel channel;
    EXPECT_FALSE(channel.listen([](const std::string&) {}, "").ok());
}

// True when a child dropped to "nobody" can enter `folder`.
bool asNobodyCanEnter(const std::string& folder) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        ::_exit(::access(folder.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Another user's process on either end of the socket: no sign-in address crosses. The other
// user is a forked child that drops to "nobody", so this needs root.
TEST_F(ChannelTest, AnotherUsersSocketNeitherGetsNorSendsAnAddress) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    // The usual temp folder may sit below a folder only root may enter (TMPDIR under /root):
    // the other user needs a path it can walk, so this test works in one of its own in /tmp.
    std::string shared = "/tmp/qox-channel-XXXXXX";
    ASSERT_NE(::mkdtemp(shared.data()), nullptr);
    struct Remove {
        std::string path;
        ~Remove() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeShared{shared};
    ASSERT_EQ(::chmod(shared.c_str(), 0711), 0);
    if (!asNobodyCanEnter(shared)) GTEST_SKIP() << "no other user can run or reach " << shared;
    const std::string path = shared + "/QoxVPN.sock";
    const std::string url = "b2bqoxvpn://apps.example.test/callback?code=secret&state=s";

    // Their listening socket: the address is not sent, and this start goes on by itself.
    const std::string theirs = shared + "/theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
    const std::string theirSocket = theirs + "/QoxVPN.sock";
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t listener = ::fork();
    if (listener == 0) {
        ::alarm(10);
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", theirSocket.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd, 1) != 0) {
            ::_exit(3);
        }
        (void)!::write(report[1], "L", 1);
        const int peer = ::accept(fd, nullptr, nullptr);
        char buffer[256];
        const ssize_t got = peer < 0 ? -1 : ::read(peer, buffer, sizeof(buffer));
        const char verdict = got == 0 ? '0' : 'X';
        (void)!::write(report[1], &verdict, 1);
        (void)!::send(peer, "ok\n", 3, MSG_NOSIGNAL);
        ::_exit(0);
    }
    ::close(report[1]);
    char ready = 0;
    if (::read(report[0], &ready, 1) != 1) {
        int failed = 0;
        ::waitpid(listener, &failed, 0);
        FAIL() << "their listener did not start; wait status " << failed
               << " (exit 2: cannot become nobody, 3: cannot listen)";
    }
    ASSERT_EQ(ready, 'L');
    EXPECT_EQ(forwardToRunningInstance({"QoxVPN", url}, theirSocket), std::nullopt);
    char verdict = 0;
    EXPECT_EQ(::read(report[0], &verdict, 1), 1);
    EXPECT_EQ(verdict, '0') << "the other user's socket received bytes";
    ::close(report[0]);
    int status = 0;
    ::waitpid(listener, &status, 0);

    // Their connection to our socket (opened to all here, so only the uid check stands).
    ASSERT_TRUE(channel.listen([this](const std::string& got) { received.push_back(got); }, path));
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const pid_t sender = ::fork();
    if (sender == 0) {
        ::alarm(10);
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::_exit(3);
        }
        const std::string message = url + "\n";
        // We may have been refused before this write: a broken pipe is an answer, not a crash.
        (void)!::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        char answer[8] = {};
        const ssize_t got = ::read(fd, answer, sizeof(answer));
        ::_exit(got > 0 ? 4 : 0);
    }
    ASSERT_TRUE(processEventsUntil([&] { return ::waitpid(sender, &status, WNOHANG) == sender; }));
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no connection, 4: answered";
    EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace qox::platform
