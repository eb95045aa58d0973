#pragma once

#include "platform/error.h"
#include "platform/serial_queue.h"
#include "sdk/sdk_timings.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qox::sdk {

// Raw values of an activation's result.
enum class ExtensionRequestResult : int { Completed = 0, WillCompleteAfterReboot = 1 };

class SystemExtensionManagerDelegate {
  public:
    virtual ~SystemExtensionManagerDelegate() = default;
    virtual void extensionNeedsUserApproval(const std::string& bundleId) = 0;
    virtual void extensionRequestFailed(const std::string& bundleId, const Error& error) = 0;
    virtual void extensionRequestCompleted(const std::string& bundleId,
                                           ExtensionRequestResult result) = 0;
};

// How the simulated system answers an activation it has not approved yet.
struct ExtensionApproval {
    enum class Mode {
        Approve,         // completed at once
        AskThenApprove,  // approval needed, then completed
        AskAndWait,      // approval needed; approvePending() plays the user's consent
        RebootRequired,  // completes after a restart
        Fail,            // failed with failureCode
    };
    Mode mode = Mode::Approve;
    long failureCode = 1;

    // "approve", "ask-then-approve", "ask", "reboot" or "fail:<code>".
    static Result<ExtensionApproval> parse(const std::string& text);
};

// Activates the tunnel extensions. On Linux there is nothing to install (the tunnels are not
// carried), so the outcome comes from the configured approval; an approved extension stays
// approved across runs (kept in the state file) and later activations complete at once.
// Callbacks run on the SDK's own queue.
class SystemExtensionManager {
  public:
    enum class State { NotRequested, AwaitingApproval, Activated, RebootRequired, Failed };

    // `stateFile` keeps the states between runs (empty: kept in memory only).
    SystemExtensionManager(std::string stateFile, ExtensionApproval approval,
                           std::vector<std::string> knownExtensions, SdkTimings timings);
    ~SystemExtensionManager();

    void setDelegate(std::weak_ptr<SystemExtensionManagerDelegate> delegate);
    void activate(const std::string& bundleId);
    // Activates every known extension (the settings screen names none).
    void activateAll();
    // The tunnel extensions the application ships (from its SDK configuration).
    void setKnownExtensions(std::vector<std::string> bundleIds);
    // The user allows the extensions waiting for approval.
    void approvePending();

    State state(const std::string& bundleId) const;

  private:
    void load();
    void save() const;
    void setState(const std::string& bundleId, State state);
    std::shared_ptr<SystemExtensionManagerDelegate> delegate() const;

    const std::string stateFile_;
    const ExtensionApproval approval_;
    std::vector<std::string> known_;  // guarded by mutex_
    const SdkTimings timings_;
    mutable std::mutex mutex_;
    std::map<std::string, State> states_;
    std::weak_ptr<SystemExtensionManagerDelegate> delegate_;
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace qox::sdk
