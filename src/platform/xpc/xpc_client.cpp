/*
 * Exchanges framed JSON messages with the helper over a Unix socket, one caller at a time. call
 * and pump hold the mutex for their whole run and share readUntilReply, which empties the decoder
 * of complete frames before it waits for more bytes. A bad frame, an unexpected message or the end
 * of the stream sets closed_, after which call fails at once and pump returns false. A time-out
 * leaves the connection open.
 */
#include "platform/xpc/xpc_client.h"

#include "platform/xpc/xpc_message.h"

#include <sys/socket.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qox::platform::xpc {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

qox::Result<std::unique_ptr<XpcClient>> XpcClient::connect(const std::string& socketPath) {
    auto fd = connectUnixSocket(socketPath, /*passCredentials=*/true);
    if (!fd) return fd.error();
    return std::unique_ptr<XpcClient>(new XpcClient(std::move(fd).value()));
}

std::unique_ptr<XpcClient> XpcClient::adopt(UniqueFd fd) {
    return std::unique_ptr<XpcClient>(new XpcClient(std::move(fd)));
}

// The handler later runs with this same mutex held, so it must not call back into call, pump or
// setLogHandler.
void XpcClient::setLogHandler(LogHandler handler) {
    std::lock_guard lock(mutex_);
    logHandler_ = std::move(handler);
}

qox::Result<json> XpcClient::call(const std::string& pathsData, const std::string& arguments,
                                  std::chrono::milliseconds timeout) {
    // Held across both the send and the wait, so no other thread can read this call's reply. The
    // time-out starts in readUntilReply, so waiting for the lock does not use it up.
    std::lock_guard lock(mutex_);
    if (closed_) return xpcError(kXpcErrorClosed, "the helper closed the connection");
    // Ids start at 1, which leaves 0 free for pump to mean that no reply is awaited.
    Request request{nextId_++, std::string(kConnectWithPathsMethod), pathsData, arguments};
    auto frame = encodeFrame(encodeMessage(request));
    if (!frame) return frame.error();
    if (auto sent = sendAll(fd_.get(), frame.value()); !sent) return sent.error();
    return readUntilReply(request.id, timeout, frame.value());
}

qox::Result<json> XpcClient::callCommand(const std::vector<std::string>& arguments,
                                         std::chrono::milliseconds timeout) {
    return call(std::string(), encodeArguments(arguments), timeout);
}

bool XpcClient::pump(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    // With id 0 no reply can end the loop, so a time-out is the normal end and counts as success
    // here.
    auto result = readUntilReply(0, timeout);
    return result.ok() || result.error().code == kXpcErrorTimedOut;
}

qox::Result<json> XpcClient::readUntilReply(std::uint64_t id, std::chrono::milliseconds timeout,
                                            const std::string& requestFrame) {
    // Fixed once for the whole wait: log messages and resends do not extend it.
    const auto deadline = Clock::now() + timeout;
    // Once is enough (every later byte carries our credentials); a few guard against a loop.
    int retriesLeft = 3;
    char chunk[16 * 1024];
    for (;;) {
        // Frames already buffered first.
        for (;;) {
            auto frame = decoder_.next();
            if (!frame) {
                closed_ = true;
                return frame.error();
            }
            if (!frame.value()) break;
            auto message = decodeMessage(*frame.value());
            if (!message) {
                closed_ = true;
                return message.error();
            }
            if (auto* log = std::get_if<LogMessage>(&message.value())) {
                if (logHandler_) logHandler_(log->method, log->text);
            } else if (auto* reply = std::get_if<Reply>(&message.value())) {
                // A late reply to an earlier, timed-out call is dropped.
                if (id != 0 && reply->id == id) return reply->reply;
            } else if (auto* retry = std::get_if<Retry>(&message.value())) {
                if (id == 0 || retry->id != id || requestFrame.empty()) continue;
                // Three resends go out as the count falls 3, 2, 1; a fourth retry finds 0 and
                // closes the connection.
                if (retriesLeft-- == 0) {
                    closed_ = true;
                    return xpcError(kXpcErrorClosed, "the helper keeps refusing the request");
                }
                if (auto sent = sendAll(fd_.get(), requestFrame); !sent) return sent.error();
            } else {
                closed_ = true;
                return xpcError(kXpcErrorMalformed, "the helper sent a request");
            }
        }
        // A time-out of zero still takes what has already arrived.
        const auto left = std::max(
            std::chrono::milliseconds(0),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        // The clamp above matters after the deadline, because a negative time-out would make this
        // wait for ever.
        auto readable = waitReadable(fd_.get(), left);
        if (!readable) return readable.error();
        if (!readable.value()) return xpcError(kXpcErrorTimedOut, "no reply from the helper");
        const ssize_t n = ::recv(fd_.get(), chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            closed_ = true;
            return xpcError(kXpcErrorClosed, "the helper closed the connection");
        }
        if (auto appended = decoder_.append(std::string_view(chunk, static_cast<std::size_t>(n)));
            !appended) {
            closed_ = true;
            return appended.error();
        }
    }
}

}  // namespace qox::platform::xpc
