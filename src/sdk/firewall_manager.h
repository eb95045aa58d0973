#pragma once

#include "platform/error.h"
#include "platform/serial_queue.h"
#include "sdk/helper_connection.h"
#include "sdk/sdk_timings.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qox::sdk {

// The kill-switch firewall, through the privileged helper. Completions run on the firewall
// manager's own queue (callers that touch the interface move to the main queue themselves);
// each request completes exactly once, with false when the helper fails, refuses or stays
// silent past the time-out.
class FirewallManager {
  public:
    using Completion = std::function<void(bool)>;

    // `installerCommand`: the program and its arguments that install the helper (on a
    // desktop: pkexec and the helper's installer). Run without a shell.
    FirewallManager(std::shared_ptr<HelperConnection> helper,
                    std::vector<std::string> installerCommand, SdkTimings timings);
    ~FirewallManager();

    // True when the helper answers "getVersion" with a version.
    void checkHelper(Completion completion);
    // Runs the installer and waits for it: true when it exits with 0 and the helper then
    // answers "getVersion" (an installer's exit status alone does not make a kill switch),
    // false otherwise, an error when it cannot be started.
    Result<bool> installHelper();
    // Builds the rules for the server and protocol and has the helper load them.
    void enableFirewall(const std::string& serverIp, const std::string& protocolName,
                        Completion completion);
    // The same, unless a disable was asked for after `mark` (from disableMark()) was taken:
    // then nothing is loaded and the completion gets false. A delayed enable thus never
    // outlives the disconnection that came while it waited.
    void enableFirewall(const std::string& serverIp, const std::string& protocolName,
                        std::uint64_t mark, Completion completion);
    // Counts the disables asked for so far, at the moment they are asked for.
    std::uint64_t disableMark() const { return disables_.load(); }
    void disableFirewall(Completion completion);
    // Whether rules this manager had loaded are not known to be lifted yet: no disable has
    // succeeded since the last successful enable.
    bool holdsLoadedRules() const;
    void isAnyFirewallEnabled(Completion completion);
    // Whether our rules are loaded for that server; without an address, for the server of the
    // last enable (false when there was none).
    void isVpnFirewallEnabled(Completion completion);
    void isVpnFirewallEnabled(const std::string& serverAddress, Completion completion);

    // How long each helper request waits for its reply.
    std::chrono::milliseconds replyWait() const { return timings_.helperTimeout; }

    static constexpr const char* kQueueLabel = "com.qox.vpn.sdk.firewall";

  private:
    // With a mark: dropped when a disable was asked for after it.
    void enable(const std::string& serverIp, const std::string& protocolName,
                std::optional<std::uint64_t> mark, Completion completion);
    // A helper reply whose one element is the exit status 0.
    bool callSucceeded(const std::vector<std::string>& arguments);
    // The helper answers "getVersion" with a version.
    bool helperAnswers();

    std::shared_ptr<HelperConnection> helper_;
    const std::vector<std::string> installerCommand_;
    const SdkTimings timings_;
    mutable std::mutex mutex_;
    std::optional<std::string> enabledFor_;
    std::atomic<std::uint64_t> disables_{0};
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace qox::sdk
