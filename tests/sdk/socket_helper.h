#pragma once

#include "platform/xpc/frame_codec.h"
#include "platform/xpc/unix_socket.h"
#include "platform/xpc/xpc_message.h"

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qox::sdk::testing {

namespace xpc = platform::xpc;

// A stand-in helper on a real Unix socket, speaking the helper's framing: answers from a table,
// logs each command like the helper does, and leaves unknown commands unanswered.
class SocketHelper {
  public:
    explicit SocketHelper(std::string path) : path_(std::move(path)) {
        listener_ = xpc::listenUnixSocket(path_, 0600).value();
        thread_ = std::thread([this] { serve(); });
    }
    ~SocketHelper() {
        stopping_ = true;
        ::shutdown(listener_.get(), SHUT_RDWR);
        {
            // A client that keeps its connection (an app that outlives the test) is let go.
            std::lock_guard lock(mutex_);
            if (peer_ >= 0) ::shutdown(peer_, SHUT_RDWR);
        }
        thread_.join();
    }
    // The commands answered so far, each with its reply, in order.
    std::vector<std::pair<std::string, nlohmann::json>> answered() {
        std::lock_guard lock(mutex_);
        return answered_;
    }
    std::vector<std::vector<std::string>> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

    std::map<std::string, nlohmann::json> replies;  // set before the first call
    // Changes a reply of `replies` while serving.
    void setReply(const std::string& command, nlohmann::json reply) {
        std::lock_guard lock(mutex_);
        replies[command] = std::move(reply);
    }
    // Answers given once each, before `replies`, in order; may be added while serving.
    void queueReply(const std::string& command, nlohmann::json reply) {
        std::lock_guard lock(mutex_);
        queued_[command].push_back(std::move(reply));
    }
    bool closeAfterReply = false;  // as the helper does with a connection that idles

  private:
    void serve() {
        while (!stopping_) {
            auto ready = xpc::waitReadable(listener_.get(), std::chrono::milliseconds(50));
            if (!ready || !ready.value()) {
                continue;
            }
            xpc::UniqueFd peer(::accept(listener_.get(), nullptr, nullptr));
            if (!peer.valid()) {
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                peer_ = peer.get();
            }
            xpc::FrameDecoder decoder;
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(peer.get(), buffer, sizeof(buffer));
                if (n <= 0 || !decoder.append(std::string_view(buffer, std::size_t(n))).ok()) {
                    break;
                }
                for (auto frame = decoder.next(); frame.ok() && frame.value();
                     frame = decoder.next()) {
                    auto message = xpc::decodeMessage(*frame.value());
                    auto* request = message ? std::get_if<xpc::Request>(&message.value()) : nullptr;
                    if (!request) {
                        continue;
                    }
                    auto arguments = xpc::decodeArguments(request->arguments).value();
                    {
                        std::lock_guard lock(mutex_);
                        received_.push_back(arguments);
                    }
                    (void)xpc::sendFrame(peer.get(),
                                         xpc::encodeMessage(xpc::LogMessage{
                                             "logWithStdErr:", "@Helper " + arguments.front()}));
                    auto reply = replyTo(arguments.front());
                    if (reply) {
                        (void)xpc::sendFrame(peer.get(),
                                             xpc::encodeMessage(xpc::Reply{request->id, *reply}));
                        if (closeAfterReply) {
                            break;
                        }
                    }
                }
                if (closeAfterReply) {
                    break;
                }
            }
            std::lock_guard lock(mutex_);
            peer_ = -1;
        }
    }

    std::optional<nlohmann::json> replyTo(const std::string& command) {
        std::lock_guard lock(mutex_);
        auto& queue = queued_[command];
        std::optional<nlohmann::json> reply;
        if (!queue.empty()) {
            reply = std::move(queue.front());
            queue.erase(queue.begin());
        } else if (auto it = replies.find(command); it != replies.end()) {
            reply = it->second;
        }
        if (reply) answered_.emplace_back(command, *reply);
        return reply;
    }

    std::string path_;
    xpc::UniqueFd listener_;
    std::atomic<bool> stopping_{false};
    int peer_ = -1;  // the connection being served
    std::mutex mutex_;
    std::vector<std::vector<std::string>> received_;
    std::vector<std::pair<std::string, nlohmann::json>> answered_;
    std::map<std::string, std::vector<nlohmann::json>> queued_;
    std::thread thread_;
};

}  // namespace qox::sdk::testing
