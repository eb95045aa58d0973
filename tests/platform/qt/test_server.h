#pragma once

#include "event_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qox::platform::testing {

// Pumps the Qt event loop until `done` holds. The time-out only stops a broken test.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds failsafe = std::chrono::seconds(20)) {
    return qox::event_wait::runEventsUntil(done, failsafe);
}

// What the server saw of one request.
struct SeenRequest {
    std::string method;
    std::string path;
    std::string target;
    std::multimap<std::string, std::string> params;
    httplib::Headers headers;
    std::string body;

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A cpp-httplib server on 127.0.0.1 at a port the OS picks, running on its own thread.
// Routes are added before start(); every request is recorded.
class TestServer {
  public:
    TestServer() {
        // Recorded before the reply goes out, so a test that has its reply sees the record.
        server_.set_post_routing_handler(
            [this](const httplib::Request& request, httplib::Response&) {
                std::lock_guard lock(mutex_);
                seen_.push_back({request.method, request.path, request.target, request.params,
                                 request.headers, request.body});
            });
    }
    ~TestServer() { stop(); }

    httplib::Server& routes() { return server_; }

    int start() {
        // One request per connection: stop() must not wait for idle keep-alive connections.
        server_.set_keep_alive_max_count(1);
        // No Nagle stall (a delayed ACK on each reply) on loopback.
        server_.set_tcp_nodelay(true);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            return port_;  // the test fails on its first request
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() is a no-op until the loop runs; wait so a quick test cannot strand it.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return port_;
    }
    void stop() {
        server_.stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<SeenRequest> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::size_t count(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& request : seen()) {
            n += request.path == path ? 1 : 0;
        }
        return n;
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
};

inline std::vector<std::string> filesIn(const QString& folder) {
    std::vector<std::string> names;
    for (const auto& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System |
                                                   QDir::Dirs | QDir::NoDotAndDotDot)) {
        names.push_back(name.toStdString());
    }
    return names;
}

}  // namespace qox::platform::testing
