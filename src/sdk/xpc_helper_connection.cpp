#include "sdk/xpc_helper_connection.h"

namespace qox::sdk {

XpcHelperConnection::XpcHelperConnection(std::string socketPath, LogHandler logHandler)
    : socketPath_(std::move(socketPath)), logHandler_(std::move(logHandler)) {}

Status XpcHelperConnection::connectLocked() {
    auto connected = platform::xpc::XpcClient::connect(socketPath_);
    if (!connected) {
        return connected.error();
    }
    client_ = std::move(connected).value();
    if (logHandler_) {
        client_->setLogHandler(logHandler_);
    }
    return success();
}

Result<nlohmann::json> XpcHelperConnection::call(const std::vector<std::string>& arguments,
                                                 std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    const bool reused = client_ != nullptr;
    if (!client_) {
        if (auto connected = connectLocked(); !connected) {
            return connected.error();
        }
    }
    auto reply = client_->callCommand(arguments, timeout);
    if (!reply && reused && reply.error().code == platform::xpc::kXpcErrorClosed) {
        // The helper closes a connection that stays idle, and ends a while after its last
        // client: a request that meets such a closed connection was never served. Once more on
        // a new one.
        client_.reset();
        if (auto connected = connectLocked(); !connected) {
            return connected.error();
        }
        reply = client_->callCommand(arguments, timeout);
    }
    if (!reply) {
        client_.reset();
    }
    return reply;
}

}  // namespace qox::sdk
