#pragma once

#include "platform/error.h"
#include "sdk/connection_records.h"

#include <optional>
#include <string>

namespace qox::sdk {

class ConnectionManager;

// The connection manager's reports, on the SDK's own thread, one at a time, in this order for
// an attempt: initialised (once per configuration), connecting, [redial...], then connected
// and connected location, or a dial error; later disconnected, or a lost internet.
class ConnectionManagerDelegate {
  public:
    virtual ~ConnectionManagerDelegate() = default;
    virtual void didInitialize(ConnectionManager& manager) { (void)manager; }
    virtual void didPause(const std::optional<ConnectionDetails>& details) { (void)details; }
    virtual void didStartConnecting(const std::optional<ConnectionDetails>& details) {
        (void)details;
    }
    virtual void didConnect(const std::optional<ConnectionDetails>& details) { (void)details; }
    virtual void didDisconnect(const std::optional<ConnectionDetails>& details) { (void)details; }
    virtual void didReceiveConnectedLocation(const std::optional<Location>& location,
                                             const std::optional<Error>& error) {
        (void)location;
        (void)error;
    }
    // `object` names what could not be reached (a host name), as a text.
    virtual void didFailToAccessInternet(const std::string& object,
                                         const std::optional<ConnectionDetails>& details) {
        (void)object;
        (void)details;
    }
    virtual void didRedial(const std::optional<ConnectionDetails>& details,
                           const std::optional<Error>& error) {
        (void)details;
        (void)error;
    }
    virtual void didReceiveDialError(const std::optional<Error>& error,
                                     const std::optional<ConnectionDetails>& details) {
        (void)error;
        (void)details;
    }
};

namespace blocker_status {
inline constexpr int kOff = 0;
inline constexpr int kOn = 1;
inline constexpr int kFailed = 2;
}  // namespace blocker_status

class BlockerDelegate {
  public:
    virtual ~BlockerDelegate() = default;
    virtual void didChangeBlockerStatus(int status, const std::optional<Error>& error,
                                        const std::optional<std::string>& message) = 0;
    virtual void didReceiveBlockerData(const std::optional<BlockerCounters>& counters) = 0;
};

}  // namespace qox::sdk
