#pragma once

#include "platform/error.h"
#include "platform/xpc/frame_codec.h"
#include "platform/xpc/unix_socket.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qox::platform::xpc {

// The client end of the helper connection. Calls are synchronous with a time-out, because the
// helper may never answer a request (a lost connection, a refused peer). Log calls that the
// helper makes on our exported interface while we wait go to the log handler, on the calling
// thread. One call at a time; calls from several threads are serialised.
class XpcClient {
  public:
    using LogHandler = std::function<void(const std::string& method, const std::string& text)>;

    static qox::Result<std::unique_ptr<XpcClient>> connect(const std::string& socketPath);
    // Takes over a socket already connected to the helper.
    static std::unique_ptr<XpcClient> adopt(UniqueFd fd);

    void setLogHandler(LogHandler handler);

    // Sends the request and waits for its reply array (one element).
    qox::Result<nlohmann::json> call(const std::string& pathsData, const std::string& arguments,
                                     std::chrono::milliseconds timeout);

    // [command] or [command, parameter], encoded as the arguments blob.
    qox::Result<nlohmann::json> callCommand(const std::vector<std::string>& arguments,
                                            std::chrono::milliseconds timeout);

    // Handles log messages that arrive within the time-out; false once the helper has closed.
    bool pump(std::chrono::milliseconds timeout);

    int fd() const { return fd_.get(); }

  private:
    explicit XpcClient(UniqueFd fd) : fd_(std::move(fd)) {}
    // Reads until a reply with the id arrives (or, for id 0, until the time-out); sends the
    // request frame again when the helper asks for it.
    qox::Result<nlohmann::json> readUntilReply(std::uint64_t id, std::chrono::milliseconds timeout,
                                               const std::string& requestFrame = {});

    std::mutex mutex_;
    UniqueFd fd_;
    FrameDecoder decoder_;
    LogHandler logHandler_;
    std::uint64_t nextId_ = 1;
    bool closed_ = false;
};

}  // namespace qox::platform::xpc
