#pragma once

#include "helper/app_proxy.h"
#include "platform/xpc/unix_socket.h"
#include "platform/xpc/xpc_message.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace qox::helper {

// One accepted client. Reading happens on the connection's own thread (serve); replies and
// log calls may come from any thread and never block: they go to a bounded outbox that the
// serving thread writes out as the client reads.
class HelperConnection : public AppProxy {
  public:
    struct Limits {
        // A reply still unwritten after this (the client does not read) ends the connection.
        std::chrono::milliseconds writeTimeout{2'000};
        // No request for this long, with nothing in progress, ends the connection.
        std::chrono::milliseconds idleTimeout{120'000};
    };
    // Requests served at once; more are read only once one of them has been answered.
    static constexpr int kMaxRequestsInFlight = 4;
    // Log text waiting for a client that does not read is dropped beyond this.
    static constexpr std::size_t kMaxLogBacklogBytes = 64 * 1024;

    HelperConnection(platform::xpc::UniqueFd fd, platform::xpc::PeerCredentials peer,
                     Limits limits);

    // Reads requests until the client goes (once it has shut its sending side, until what it
    // sent is answered), sends something that is not a well-formed request frame or a frame
    // over the size cap, writes through another process than the checked one (SCM_CREDENTIALS
    // on every read), idles, stops reading its replies, or mayServe() says no before a
    // request; then closes. Other connections are unaffected.
    // Bytes the client wrote before this connection asked for credentials carry none (a client
    // that connected before the listener asked, as under socket activation): nobody can be
    // named as their writer, so a request among them is not served but answered "retry",
    // and the client sends it again with its credentials. Only bytes already queued when the
    // connection asked can be such; a byte without credentials after them closes it.
    void serve(const std::function<void(const platform::xpc::Request&)>& onRequest,
               const std::function<bool()>& mayServe);

    void sendReply(std::uint64_t id, const nlohmann::json& reply);
    void logWithStdOut(const std::string& text) override;
    void logWithStdErr(const std::string& text) override;
    // Shut down here, or closed by the client: seen at once, from any thread. A client that has
    // only shut its sending side still reads its answers: not gone.
    bool gone() override;

    // Ends serve() from another thread (or makes a later serve() return at once).
    void shutdown();

    int fd() const { return fd_.get(); }
    // A request being answered or a reply not yet written: not idle.
    bool busy();
    // The writer whose bytes ended serve() because it was not the checked process (0: the
    // kernel named none); none when serve() ended otherwise.
    std::optional<pid_t> refusedSender() const { return refusedSender_; }
    const platform::xpc::PeerCredentials& peer() const { return peer_; }
    // Its pidfd is set once, by the connection's own thread, before it is served.
    platform::xpc::PeerCredentials& peer() { return peer_; }

  private:
    void send(const platform::xpc::Message& message, bool isReply);
    // A received request: served, or answered "retry" when some of its bytes have no writer.
    void take(const platform::xpc::Request& request, bool attributed,
              const std::function<void(const platform::xpc::Request&)>& onRequest);
    // With writeMutex_ held: writes what the socket takes now; false once the client has gone.
    bool flushLocked();
    void wake();
    // With writeMutex_ held: whether the next request may be read.
    bool mayRead() const;

    const Limits limits_;
    std::optional<pid_t> refusedSender_;  // written and read on the serving thread only
    // The bytes queued before credentials were asked for: the only ones that may lack them.
    std::uint64_t queuedBeforeCredentials_ = 0;
    platform::xpc::UniqueFd fd_;
    platform::xpc::UniqueFd wake_;  // eventfd: the outbox or the in-flight count changed
    platform::xpc::PeerCredentials peer_;

    std::mutex writeMutex_;  // guards everything below
    std::string outbox_;
    std::optional<std::chrono::steady_clock::time_point> replyWaitingSince_;
    int inFlight_ = 0;
    bool writable_ = true;
};

}  // namespace qox::helper
