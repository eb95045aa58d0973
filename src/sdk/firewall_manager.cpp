/*
 * Drives the firewall by sending commands to the helper and turning its replies into true or
 * false. Requests that take a completion run as tasks on one serial queue, so an enable, a disable
 * and a status query take effect in the order they were asked for. Two pieces of state link them:
 * the address of the last successful enable, guarded by the mutex, and an atomic count of
 * disables, which lets a waiting enable notice that it is out of date.
 */
#include "sdk/firewall_manager.h"

#include "sdk/kill_switch_rules.h"
#include "sdk/sdk_errors.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace qox::sdk {

FirewallManager::FirewallManager(std::shared_ptr<HelperConnection> helper,
                                 std::vector<std::string> installerCommand, SdkTimings timings)
    : helper_(std::move(helper)),
      installerCommand_(std::move(installerCommand)),
      timings_(timings),
      queue_(std::make_unique<platform::SerialQueue>(kQueueLabel)) {}

// Queued tasks capture this, so the queue goes first, while the helper, the mutex and the other
// members they use still exist.
FirewallManager::~FirewallManager() {
    queue_.reset();
}

// Only a one-element array holding the integer 0 is a success: [0] gives true, while [1], ["0"],
// [] and [0, 0] give false, as does a manager without a helper.
bool FirewallManager::callSucceeded(const std::vector<std::string>& arguments) {
    if (!helper_) {
        return false;
    }
    auto reply = helper_->call(arguments, timings_.helperTimeout);
    if (!reply || !reply.value().is_array() || reply.value().size() != 1) {
        return false;
    }
    const auto& first = reply.value()[0];
    return first.is_number_integer() && first.get<long>() == 0;
}

bool FirewallManager::helperAnswers() {
    if (!helper_) {
        return false;
    }
    auto reply = helper_->call({"getVersion"}, timings_.helperTimeout);
    // "0" means a helper without a version and "-10" one that cannot answer us.
    if (!reply || !reply.value().is_array() || reply.value().size() != 1 ||
        !reply.value()[0].is_string()) {
        return false;
    }
    const auto version = reply.value()[0].get<std::string>();
    return !version.empty() && version != "0" && version != "-10";
}

void FirewallManager::checkHelper(Completion completion) {
    queue_->async([this, completion = std::move(completion)] { completion(helperAnswers()); });
}

// Blocks the calling thread until the installer has exited.
Result<bool> FirewallManager::installHelper() {
    if (installerCommand_.empty() || installerCommand_.front().empty()) {
        return makeSdkError(sdk_error::kHelperInstallFailed, "No helper installer is configured");
    }
    std::vector<char*> argv;
    for (const auto& argument : installerCommand_) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // posix_spawnp finds the end of the arguments by this null pointer. The others point into
    // installerCommand_, which is const and outlives the call.
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    // The error is the return value and not errno, hence strerror(rc) below.
    if (rc != 0) {
        return makeSdkError(sdk_error::kHelperInstallFailed,
                            "The helper installer cannot be started",
                            installerCommand_.front() + ": " + std::strerror(rc));
    }
    int status = 0;
    // A signal can interrupt the wait, which is then simply repeated; giving up would leave the
    // child unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return makeSdkError(sdk_error::kHelperInstallFailed,
                                "The helper installer cannot be waited for", std::strerror(errno));
        }
    }
    // An installer killed by a signal gives false, not an error.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && helperAnswers();
}

void FirewallManager::enableFirewall(const std::string& serverIp, const std::string& protocolName,
                                     Completion completion) {
    enable(serverIp, protocolName, std::nullopt, std::move(completion));
}

void FirewallManager::enableFirewall(const std::string& serverIp, const std::string& protocolName,
                                     std::uint64_t mark, Completion completion) {
    enable(serverIp, protocolName, mark, std::move(completion));
}

void FirewallManager::enable(const std::string& serverIp, const std::string& protocolName,
                             std::optional<std::uint64_t> mark, Completion completion) {
    queue_->async([this, serverIp, protocolName, mark, completion = std::move(completion)] {
        // Compared when the task runs, not when it is queued. With a mark of 3, one later disable
        // makes the count 4 and the enable is dropped. Without a mark the enable goes ahead
        // regardless.
        if (mark && *mark != disables_.load()) {
            // A disable came after this enable was decided on: it wins.
            completion(false);
            return;
        }
        auto rules = killSwitchRules(serverIp, protocolName);
        if (!rules) {
            // Nothing is sent for an address or protocol the rules cannot name.
            completion(false);
            return;
        }
        const bool enabled = callSucceeded({"enableFirewall", rules.value()});
        if (enabled) {
            // The lock is released before the completion runs, so the completion may call
            // holdsLoadedRules() without a deadlock. A failed enable keeps the earlier address.
            std::lock_guard lock(mutex_);
            enabledFor_ = serverIp;
        }
        completion(enabled);
    });
}

void FirewallManager::disableFirewall(Completion completion) {
    // Counted before queueing, so that marked enables already waiting ahead of this task are
    // dropped too. The count stays raised even if the helper then fails.
    ++disables_;
    queue_->async([this, completion = std::move(completion)] {
        const bool disabled = callSucceeded({"disableFirewall"});
        // After a failed disable the address stays, and holdsLoadedRules() keeps reporting true.
        if (disabled) {
            std::lock_guard lock(mutex_);
            enabledFor_.reset();
        }
        completion(disabled);
    });
}

bool FirewallManager::holdsLoadedRules() const {
    std::lock_guard lock(mutex_);
    return enabledFor_.has_value();
}

void FirewallManager::isAnyFirewallEnabled(Completion completion) {
    queue_->async([this, completion = std::move(completion)] {
        completion(callSucceeded({"isAnyFirewallEnabled"}));
    });
}

void FirewallManager::isVpnFirewallEnabled(Completion completion) {
    // Read on the queue, so an enable asked for earlier counts.
    queue_->async([this, completion = std::move(completion)] {
        std::optional<std::string> address;
        {
            std::lock_guard lock(mutex_);
            address = enabledFor_;
        }
        // Without an address the helper is not asked at all.
        completion(address && callSucceeded({"isVPNFirewallEnabled", *address}));
    });
}

void FirewallManager::isVpnFirewallEnabled(const std::string& serverAddress,
                                           Completion completion) {
    // Asks about the given address whatever this manager has loaded itself; an empty one gives
    // false without a helper call.
    queue_->async([this, serverAddress, completion = std::move(completion)] {
        completion(!serverAddress.empty() &&
                   callSucceeded({"isVPNFirewallEnabled", serverAddress}));
    });
}

}  // namespace qox::sdk
