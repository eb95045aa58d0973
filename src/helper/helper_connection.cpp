#include "helper/helper_connection.h"

#include "platform/xpc/frame_codec.h"
#include "platform/xpc/xpc_protocol.h"

#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

namespace qox::helper {

namespace xpc = platform::xpc;

HelperConnection::HelperConnection(xpc::UniqueFd fd, xpc::PeerCredentials peer)
    : fd_(std::move(fd)), peer_(std::move(peer)) {}

void HelperConnection::serve(const std::function<void(const xpc::Request&)>& onRequest) {
    xpc::FrameDecoder decoder;
    char chunk[16 * 1024];
    bool open = true;
    while (open) {
        const ssize_t n = ::recv(fd_.get(), chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (!decoder.append(std::string_view(chunk, static_cast<std::size_t>(n)))) break;
        for (;;) {
            auto frame = decoder.next();
            if (!frame) {
                open = false;
                break;
            }
            if (!frame.value()) break;
            auto message = xpc::decodeMessage(*frame.value());
            const auto* request = message ? std::get_if<xpc::Request>(&message.value()) : nullptr;
            if (!request) {  // not a request: the peer does not speak our protocol
                open = false;
                break;
            }
            onRequest(*request);
        }
    }
    shutdown();
}

void HelperConnection::sendReply(std::uint64_t id, const nlohmann::json& reply) {
    send(xpc::Reply{id, reply});
}

void HelperConnection::logWithStdOut(const std::string& text) {
    send(xpc::LogMessage{std::string(xpc::kLogWithStdOutMethod), text});
}

void HelperConnection::logWithStdErr(const std::string& text) {
    send(xpc::LogMessage{std::string(xpc::kLogWithStdErrMethod), text});
}

void HelperConnection::shutdown() {
    std::lock_guard lock(writeMutex_);
    writable_ = false;
    ::shutdown(fd_.get(), SHUT_RDWR);
}

void HelperConnection::send(const xpc::Message& message) {
    std::lock_guard lock(writeMutex_);
    if (!writable_) return;
    auto frame = xpc::encodeFrame(xpc::encodeMessage(message));
    if (!frame) return;  // e.g. tool output that is not UTF-8: this message only is dropped
    // A client that has gone simply misses the message.
    if (!xpc::sendAll(fd_.get(), frame.value())) writable_ = false;
}

}  // namespace qox::helper
