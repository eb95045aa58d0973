#include "platform/qt/single_instance_channel.h"

#include "platform/log.h"
#include "platform/xdg_paths.h"

#include <QByteArray>
#include <QDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

// The half of the channel a second start uses, on plain sockets: a start that only hands its
// arguments over and exits loads no network library for it.

namespace qox::platform {

namespace {

constexpr const char* kClientLog = "SingleInstance";

Error clientError(long code, std::string text) {
    return Error{"SingleInstanceChannel", code, std::move(text)};
}

bool hasOurScheme(const std::string& url) {
    const std::string prefix = std::string(SingleInstanceChannel::kScheme) + ":";
    if (url.size() <= prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), url.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

// A local stream socket whose every wait has an end.
class ClientSocket {
  public:
    ClientSocket() = default;
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;
    ~ClientSocket() {
        if (fd_ >= 0) ::close(fd_);
    }

    int descriptor() const { return fd_; }

    // One attempt, or (`busyUntil` given) attempts until the listener has room in its queue
    // or that time has passed.
    SingleInstanceChannel::Listener connectTo(
        const std::string& path,
        std::optional<std::chrono::steady_clock::time_point> busyUntil = std::nullopt) {
        using Listener = SingleInstanceChannel::Listener;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof(address.sun_path)) return Listener::Unknown;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0) return Listener::Unknown;
        while (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (errno == EINTR) continue;
            // Refused outright, or no socket at all: nobody listens there.
            if (errno == ECONNREFUSED || errno == ENOENT) return Listener::None;
            // A full queue refuses for now (a local socket does not go on connecting in the
            // background): its listener is there, stopped or busy.
            if (errno != EAGAIN) return Listener::Unknown;
            if (!busyUntil || std::chrono::steady_clock::now() >= *busyUntil) return Listener::Busy;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Listener::Connected;
    }

    bool writeAll(const std::string& bytes) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t sent =
                ::send(fd_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
            if (sent > 0) {
                written += static_cast<std::size_t>(sent);
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else if (sent < 0 && errno == EAGAIN) {
                if (!wait(POLLOUT,
                          std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(SingleInstanceChannel::kTimeoutMs))) {
                    return false;
                }
            } else {
                return false;
            }
        }
        return true;
    }

    // Up to the first newline, or what came before the other end closed; none when `deadline`
    // passed with the other end still there.
    std::optional<std::string> readLine(std::chrono::steady_clock::time_point deadline) {
        std::string line;
        char buffer[256];
        while (line.find('\n') == std::string::npos && line.size() < 4096) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got > 0) {
                line.append(buffer, static_cast<std::size_t>(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else if (got < 0 && errno == EAGAIN) {
                if (!wait(POLLIN, deadline)) return std::nullopt;
            } else {
                break;
            }
        }
        return line;
    }

  private:
    // False when `deadline` passed first; a closed or failed socket counts as ready, so the
    // next call tells what happened.
    bool wait(short events, std::chrono::steady_clock::time_point deadline) {
        pollfd entry{fd_, events, 0};
        int ready = 0;
        do {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        } while (ready < 0 && errno == EINTR);
        return ready > 0;
    }

    int fd_ = -1;
};

}  // namespace

std::string SingleInstanceChannel::defaultSocketPath() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) {
        return runtime.toStdString() + "/QoxVPN.sock";
    }
    // The shared temp folder: anyone may plant a file or a listening socket under a name we
    // would pick, so the socket goes into a folder of our own.
    const std::string folder =
        QDir::tempPath().toStdString() + "/QoxVPN-" + std::to_string(::getuid());
    if (const auto refused = ensurePrivateDirectory(folder); !refused.empty()) {
        Log::line(kClientLog, "No socket for other starts: " + refused);
        return {};
    }
    return folder + "/QoxVPN.sock";
}

SingleInstanceChannel::Listener SingleInstanceChannel::probe(const std::string& socketPath) {
    if (socketPath.empty()) return Listener::Unknown;
    ClientSocket socket;
    return socket.connectTo(socketPath);
}

bool SingleInstanceChannel::peerIsOurUser(qintptr socketDescriptor) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (socketDescriptor < 0 || ::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET,
                                             SO_PEERCRED, &peer, &size) != 0) {
        return false;
    }
    return peer.uid == ::geteuid();
}

bool SingleInstanceChannel::isAcceptedUrl(const std::string& url) {
    if (url.empty() || url.size() > static_cast<std::size_t>(kMaxUrlBytes)) return false;
    if (!hasOurScheme(url)) return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

std::optional<std::string> SingleInstanceChannel::urlArgument(
    const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        if (isAcceptedUrl(argument)) return argument;
    }
    return std::nullopt;
}

Status SingleInstanceChannel::forward(const std::string& url, const std::string& socketPath,
                                      std::chrono::milliseconds answerWait) {
    if (!isAcceptedUrl(url)) return clientError(4, "Not a sign-in address");
    return send(url, socketPath, answerWait);
}

Status SingleInstanceChannel::forwardShow(const std::string& socketPath,
                                          std::chrono::milliseconds answerWait) {
    return send(kShowMessage, socketPath, answerWait);
}

Status SingleInstanceChannel::send(const std::string& message, const std::string& socketPath,
                                   std::chrono::milliseconds answerWait) {
    if (socketPath.empty()) return clientError(5, "No running instance");
    ClientSocket socket;
    // A listener whose queue is full is as busy as one that does not answer yet: it is waited
    // for as long.
    switch (socket.connectTo(socketPath, std::chrono::steady_clock::now() + answerWait)) {
        case Listener::Connected:
            break;
        case Listener::Busy:
            return clientError(kBusyCode, "The running instance did not take the connection");
        case Listener::None:
        case Listener::Unknown:
            return clientError(5, "No running instance");
    }
    // The address carries the sign-in code and state: only a process of ours may have it.
    if (!peerIsOurUser(socket.descriptor())) {
        Log::line(kClientLog, "The socket at " + socketPath + " belongs to another user");
        return clientError(9, "The socket belongs to another user");
    }
    if (!socket.writeAll(message + "\n")) return clientError(6, "The message was not sent");
    // The answer tells that the instance took it, not merely that the socket accepted bytes.
    // It comes as soon as the instance's event loop turns, however busy the machine; an
    // instance that ends or refuses closes without one.
    const auto answer = socket.readLine(std::chrono::steady_clock::now() + answerWait);
    if (!answer) return clientError(kNoAnswerCode, "The running instance did not answer");
    if (answer->rfind("ok", 0) != 0) return clientError(7, "The running instance refused it");
    return success();
}

std::optional<int> forwardToRunningInstance(const std::vector<std::string>& arguments,
                                            const std::string& socketPath,
                                            std::chrono::milliseconds answerWait) {
    const auto url = SingleInstanceChannel::urlArgument(arguments);
    const Status handedOver = url ? SingleInstanceChannel::forward(*url, socketPath, answerWait)
                                  : SingleInstanceChannel::forwardShow(socketPath, answerWait);
    if (handedOver) {
        if (!url) Log::line(kClientLog, "The running instance shows its window; this start ends");
        return 0;
    }
    if (handedOver.error().code == SingleInstanceChannel::kNoAnswerCode) {
        // It may have taken the message: going on would make a second instance beside it.
        Log::line(kClientLog, "The running instance took the message but did not answer within " +
                                  std::to_string(answerWait.count()) + " ms; this start ends");
        return SingleInstanceChannel::kNoAnswerExitCode;
    }
    if (handedOver.error().code == SingleInstanceChannel::kBusyCode) {
        Log::line(kClientLog, "A running instance listens but did not take the connection within " +
                                  std::to_string(answerWait.count()) + " ms; this start ends");
        return SingleInstanceChannel::kNoAnswerExitCode;
    }
    if (url) {
        Log::line(kClientLog,
                  "Handling the address here: " + handedOver.error().localizedDescription);
    }
    return std::nullopt;
}

}  // namespace qox::platform
