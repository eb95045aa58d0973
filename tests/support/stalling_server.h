#pragma once

// A loopback TCP server that holds every connection at one stage, for the stalls a real HTTP
// server cannot be told to show. Each connection gets its own thread; stop() (or the
// destructor) wakes and joins them all, so no test waits on it longer than it chooses.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qox::test_support {

class StallingServer {
  public:
    enum class Stage {
        connecting,  // accepts, never speaks: a TLS handshake never completes
        headers,     // reads the request, never answers
        body,        // answers with a head and part of the body, then nothing
        trickle,     // answers with a head, then one body byte per interval
    };

    explicit StallingServer(Stage stage,
                            std::chrono::milliseconds interval = std::chrono::milliseconds(100))
        : stage_(stage), interval_(interval) {
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;  // port() stays 0 and the test fails on its first request
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~StallingServer() { stop(); }
    StallingServer(const StallingServer&) = delete;
    StallingServer& operator=(const StallingServer&) = delete;

    int port() const { return port_; }
    // Connections accepted, and requests whose head was read in full.
    int connections() const { return connections_; }
    int requests() const { return requests_; }

    void stop() {
        if (stopped_.exchange(true)) {
            return;
        }
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof(one));
        if (acceptor_.joinable()) {
            acceptor_.join();
        }
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& worker : workers) {
            worker.join();
        }
        ::close(listener_);
        ::close(wake_);
    }

  private:
    // Waits for `fd` to be readable; false once stopped or after `timeout`.
    bool waitReadable(int fd, std::chrono::milliseconds timeout) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
        return ready > 0 && (fds[1].revents & POLLIN) == 0 && (fds[0].revents & POLLIN) != 0;
    }
    bool stopping() const {
        pollfd wake{wake_, POLLIN, 0};
        return ::poll(&wake, 1, 0) > 0;
    }

    void acceptLoop() {
        while (waitReadable(listener_, std::chrono::hours(1))) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            ++connections_;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, client] {
                serve(client);
                ::close(client);
            });
        }
    }

    void serve(int client) {
        if (stage_ == Stage::connecting) {
            holdUntilStopped();
            return;
        }
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (!waitReadable(client, std::chrono::seconds(30))) {
                return;
            }
            const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                return;
            }
            head.append(buffer, static_cast<std::size_t>(got));
        }
        ++requests_;
        if (stage_ == Stage::headers) {
            holdUntilStopped();
            return;
        }
        constexpr int kLength = 1 << 20;
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            "Content-Length: " +
            std::to_string(kLength) + "\r\n\r\n{\"header\":";
        if (!sendAll(client, answer)) {
            return;
        }
        if (stage_ == Stage::body) {
            holdUntilStopped();
            return;
        }
        // Whitespace is valid JSON filler; the body never completes before stop().
        for (int sent = 0; sent < kLength && !stopping(); ++sent) {
            if (!sendAll(client, " ")) {
                return;
            }
            pollfd wake{wake_, POLLIN, 0};
            if (::poll(&wake, 1, static_cast<int>(interval_.count())) > 0) {
                return;
            }
        }
    }

    void holdUntilStopped() const {
        pollfd wake{wake_, POLLIN, 0};
        (void)::poll(&wake, 1, -1);
    }

    static bool sendAll(int fd, const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t put = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (put <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(put);
        }
        return true;
    }

    Stage stage_;
    std::chrono::milliseconds interval_;
    int listener_ = -1;
    int wake_ = -1;
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<int> requests_{0};
    std::atomic<bool> stopped_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
};

}  // namespace qox::test_support
