#pragma once

#include "helper/app_proxy.h"
#include "platform/xpc/unix_socket.h"
#include "platform/xpc/xpc_message.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>

namespace qox::helper {

// One accepted client. Reading happens on the connection's own thread (serve); replies and
// log calls may come from any thread and are written whole, one at a time.
class HelperConnection : public AppProxy {
  public:
    HelperConnection(platform::xpc::UniqueFd fd, platform::xpc::PeerCredentials peer);

    // Reads requests until the client goes, sends something that is not a well-formed request
    // frame, or a frame over the size cap; then closes. Other connections are unaffected.
    void serve(const std::function<void(const platform::xpc::Request&)>& onRequest);

    void sendReply(std::uint64_t id, const nlohmann::json& reply);
    void logWithStdOut(const std::string& text) override;
    void logWithStdErr(const std::string& text) override;

    // Ends serve() from another thread.
    void shutdown();

    const platform::xpc::PeerCredentials& peer() const { return peer_; }

  private:
    void send(const platform::xpc::Message& message);

    std::mutex writeMutex_;
    platform::xpc::UniqueFd fd_;
    platform::xpc::PeerCredentials peer_;
    bool writable_ = true;
};

}  // namespace qox::helper
