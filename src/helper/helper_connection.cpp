#include "helper/helper_connection.h"

#include "platform/xpc/frame_codec.h"
#include "platform/xpc/xpc_protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

namespace qox::helper {

namespace xpc = platform::xpc;
using Clock = std::chrono::steady_clock;

namespace {

// Reads what the socket holds now, with the kernel's record of who wrote it: the kernel never
// joins bytes of different writers into one read, so each read has one sender's credentials.
ssize_t receiveWithSender(int fd, char* buffer, std::size_t size, std::optional<ucred>& sender) {
    iovec data{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    sender.reset();
    if (got <= 0) return got;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS &&
            header->cmsg_len == CMSG_LEN(sizeof(ucred))) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(header), sizeof(credentials));
            sender = credentials;
        }
    }
    return got;
}

}  // namespace

HelperConnection::HelperConnection(xpc::UniqueFd fd, xpc::PeerCredentials peer, Limits limits)
    : limits_(limits),
      fd_(std::move(fd)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      peer_(std::move(peer)) {
    // Neither a read nor a write may ever wait on the client.
    ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
    // Every read then carries its writer's pid and uid as the kernel saw them; bytes written
    // before this (and after the accept) carry none, and are all queued by now.
    const int one = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_PASSCRED, &one, sizeof(one));
    int queued = 0;
    if (::ioctl(fd_.get(), FIONREAD, &queued) == 0 && queued > 0) {
        queuedBeforeCredentials_ = static_cast<std::uint64_t>(queued);
    }
}

void HelperConnection::serve(const std::function<void(const xpc::Request&)>& onRequest,
                             const std::function<bool()>& mayServe) {
    xpc::FrameDecoder decoder;
    auto lastRequest = Clock::now();
    bool open = wake_.valid();
    // The client has shut its sending side: it sends nothing more, yet still reads its answers.
    bool sendingEnded = false;
    std::uint64_t received = 0;
    // The stream's bytes whose writer the kernel did not record (one span at most).
    std::uint64_t unrecordedFrom = UINT64_MAX;
    std::uint64_t unrecordedUntil = 0;
    while (open) {
        // Requests already received first, as far as the in-flight bound allows.
        for (;;) {
            {
                std::lock_guard lock(writeMutex_);
                if (!writable_ || !mayRead()) break;
            }
            const auto start = decoder.offset();
            auto frame = decoder.next();
            if (!frame) {
                open = false;
                break;
            }
            if (!frame.value()) break;
            const bool attributed = decoder.offset() <= unrecordedFrom || start >= unrecordedUntil;
            auto message = xpc::decodeMessage(*frame.value());
            const auto* request = message ? std::get_if<xpc::Request>(&message.value()) : nullptr;
            // Not a request: the peer does not speak our protocol. Not allowed: it no longer
            // is the client that was checked.
            if (!request || !mayServe()) {
                open = false;
                break;
            }
            lastRequest = Clock::now();
            take(*request, attributed, onRequest);
        }
        if (!open) break;

        short events = 0;
        auto deadline = Clock::time_point::max();
        {
            std::lock_guard lock(writeMutex_);
            if (!writable_) break;
            if (sendingEnded && inFlight_ == 0 && outbox_.empty()) break;  // all answered
            if (!sendingEnded && mayRead()) events |= POLLIN;
            if (!outbox_.empty()) events |= POLLOUT;
            if (replyWaitingSince_) deadline = *replyWaitingSince_ + limits_.writeTimeout;
            if (inFlight_ == 0 && outbox_.empty()) {
                deadline = std::min(deadline, lastRequest + limits_.idleTimeout);
            }
        }
        const auto now = Clock::now();
        if (now >= deadline) break;  // idle, or the client does not take its replies
        const auto left =
            deadline == Clock::time_point::max()
                ? -1
                : std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd fds[2] = {{fd_.get(), events, 0}, {wake_.get(), POLLIN, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 60'000)));
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        if (fds[1].revents & POLLIN) {
            std::uint64_t ignored = 0;
            (void)::read(wake_.get(), &ignored, sizeof(ignored));
        }
        if (fds[0].revents & POLLOUT) {
            std::lock_guard lock(writeMutex_);
            if (!flushLocked()) break;
        }
        if (!(events & POLLIN) && (fds[0].revents & (POLLHUP | POLLERR))) break;  // gone
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char chunk[4096];
            std::optional<ucred> sender;
            const ssize_t got = receiveWithSender(fd_.get(), chunk, sizeof(chunk), sender);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got < 0) break;
            if (got == 0) {
                sendingEnded = true;
                continue;
            }
            // Bytes written by any process but the checked one (a forked child, or a process
            // that inherited the socket) end the connection.
            const auto size = static_cast<std::uint64_t>(got);
            const bool fromClient = sender && sender->pid == peer_.pid && sender->uid == peer_.uid;
            const bool unrecorded =
                (!sender || sender->pid == 0) && received + size <= queuedBeforeCredentials_;
            if (!fromClient && !unrecorded) {
                refusedSender_ = sender ? sender->pid : 0;
                break;
            }
            if (unrecorded) {
                unrecordedFrom = std::min(unrecordedFrom, received);
                unrecordedUntil = received + size;
            }
            received += size;
            if (!decoder.append(std::string_view(chunk, static_cast<std::size_t>(got)))) break;
        }
    }
    shutdown();
}

void HelperConnection::take(const xpc::Request& request, bool attributed,
                            const std::function<void(const xpc::Request&)>& onRequest) {
    {
        std::lock_guard lock(writeMutex_);
        ++inFlight_;
    }
    if (attributed) {
        onRequest(request);
    } else {
        send(xpc::Retry{request.id}, true);
    }
}

void HelperConnection::sendReply(std::uint64_t id, const nlohmann::json& reply) {
    send(xpc::Reply{id, reply}, true);
}

void HelperConnection::logWithStdOut(const std::string& text) {
    send(xpc::LogMessage{std::string(xpc::kLogWithStdOutMethod), text}, false);
}

void HelperConnection::logWithStdErr(const std::string& text) {
    send(xpc::LogMessage{std::string(xpc::kLogWithStdErrMethod), text}, false);
}

void HelperConnection::shutdown() {
    {
        std::lock_guard lock(writeMutex_);
        writable_ = false;
        outbox_.clear();
        ::shutdown(fd_.get(), SHUT_RDWR);
    }
    wake();
}

void HelperConnection::send(const xpc::Message& message, bool isReply) {
    auto frame = xpc::encodeFrame(xpc::encodeMessage(message));
    {
        std::lock_guard lock(writeMutex_);
        if (isReply && inFlight_ > 0) --inFlight_;
        if (!writable_) return;
        if (!frame) return;  // e.g. tool output that is not UTF-8: this message only is dropped
        // A client that does not read misses log text, never a reply.
        if (!isReply && !outbox_.empty() &&
            outbox_.size() + frame.value().size() > kMaxLogBacklogBytes) {
            return;
        }
        outbox_ += frame.value();
        if (isReply && !replyWaitingSince_) replyWaitingSince_ = Clock::now();
        if (!flushLocked()) {
            writable_ = false;  // a client that has gone simply misses the message
            ::shutdown(fd_.get(), SHUT_RDWR);
        }
    }
    wake();  // the serving thread watches for the rest, and may read again
}

bool HelperConnection::flushLocked() {
    while (!outbox_.empty()) {
        const ssize_t n =
            ::send(fd_.get(), outbox_.data(), outbox_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n < 0) return false;
        outbox_.erase(0, static_cast<std::size_t>(n));
    }
    replyWaitingSince_.reset();
    std::string().swap(outbox_);  // an idle connection keeps no buffer
    return true;
}

bool HelperConnection::gone() {
    {
        std::lock_guard lock(writeMutex_);
        if (!writable_) return true;
    }
    // Closed, not half-closed: a client that has only shut its sending side still reads.
    pollfd entry{fd_.get(), 0, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR)) != 0;
}

bool HelperConnection::busy() {
    std::lock_guard lock(writeMutex_);
    return inFlight_ > 0 || !outbox_.empty();
}

bool HelperConnection::mayRead() const {
    // A client that leaves its replies unread gets no more served: its outbox stays small.
    return inFlight_ < kMaxRequestsInFlight && !replyWaitingSince_;
}

void HelperConnection::wake() {
    const std::uint64_t one = 1;
    (void)::write(wake_.get(), &one, sizeof(one));
}

}  // namespace qox::helper
