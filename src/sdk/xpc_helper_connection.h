#pragma once

#include "platform/xpc/xpc_client.h"
#include "sdk/helper_connection.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qox::sdk {

// The helper over its Unix socket (systemd starts it on the first connect). Connects on first
// use and again after the connection failed or a reply did not come in time, so a late reply
// can never be taken for the answer to a later request. A request that finds the connection
// closed by the helper (idle, or the helper ended) is sent once more on a new one.
class XpcHelperConnection : public HelperConnection {
  public:
    // Where the helper's socket unit listens.
    static constexpr const char* kDefaultSocketPath = "/run/com.qox.vpn.mac.helpertool.sock";
    using LogHandler = platform::xpc::XpcClient::LogHandler;

    explicit XpcHelperConnection(std::string socketPath, LogHandler logHandler = {});

    Result<nlohmann::json> call(const std::vector<std::string>& arguments,
                                std::chrono::milliseconds timeout) override;

  private:
    Status connectLocked();

    const std::string socketPath_;
    const LogHandler logHandler_;
    std::mutex mutex_;
    std::unique_ptr<platform::xpc::XpcClient> client_;
};

}  // namespace qox::sdk
