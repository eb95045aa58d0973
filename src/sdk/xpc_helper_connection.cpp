#include "sdk/xpc_helper_connection.h"

namespace qox::sdk {

XpcHelperConnection::XpcHelperConnection(std::string socketPath, LogHandler logHandler)
    : socketPath_(std::move(socketPath)), logHandler_(std::move(logHandler)) {}

Result<nlohmann::json> XpcHelperConnection::call(const std::vector<std::string>& arguments,
                                                 std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    if (!client_) {
        auto connected = platform::xpc::XpcClient::connect(socketPath_);
        if (!connected) {
            return connected.error();
        }
        client_ = std::move(connected).value();
        if (logHandler_) {
            client_->setLogHandler(logHandler_);
        }
    }
    auto reply = client_->callCommand(arguments, timeout);
    if (!reply) {
        client_.reset();
    }
    return reply;
}

}  // namespace qox::sdk
