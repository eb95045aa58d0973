/*
 * Plays the system's answer to extension activations: a request waits out a configured delay on a
 * serial queue, then the approval mode decides the new state and which delegate callbacks follow.
 * States live in a map guarded by the mutex and are written to the state file at each change, so a
 * later run starts from them. Delegate calls are made from the queue with the mutex released,
 * after the new state is stored, so a delegate may ask for the state from inside a callback.
 */
#include "sdk/system_extension_manager.h"

#include "sdk/sdk_errors.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qox::sdk {

namespace {

// Indexed by the numeric value of State, so the order must match the enum: State::Activated is 2
// and is stored as "activated". These texts are also the file format; renaming one makes load()
// drop the entries saved under the old name.
constexpr const char* kStateNames[] = {"not_requested", "awaiting_approval", "activated",
                                       "reboot_required", "failed"};

std::optional<SystemExtensionManager::State> stateFromName(const std::string& name) {
    for (int i = 0; i < 5; ++i) {
        if (name == kStateNames[i]) {
            return static_cast<SystemExtensionManager::State>(i);
        }
    }
    return std::nullopt;
}

}  // namespace

// An empty text means approve. For "fail:12" the code becomes 12. A missing or out-of-range number
// makes stol throw, which ends in the same invalid-argument error as trailing text.
Result<ExtensionApproval> ExtensionApproval::parse(const std::string& text) {
    ExtensionApproval approval;
    if (text.empty() || text == "approve") {
        approval.mode = Mode::Approve;
    } else if (text == "ask-then-approve") {
        approval.mode = Mode::AskThenApprove;
    } else if (text == "ask") {
        approval.mode = Mode::AskAndWait;
    } else if (text == "reboot") {
        approval.mode = Mode::RebootRequired;
    } else if (text.rfind("fail:", 0) == 0) {
        approval.mode = Mode::Fail;
        try {
            std::size_t used = 0;
            approval.failureCode = std::stol(text.substr(5), &used);
            // stol stops at the first character it cannot use: "fail:12x" gives used = 2 while 3
            // characters follow the prefix, so it is rejected instead of being read as 12.
            if (used != text.size() - 5) {
                throw std::invalid_argument("trailing text");
            }
        } catch (const std::exception&) {
            return makeSdkError(sdk_error::kInvalidArgument,
                                "Invalid extension approval failure code: " + text);
        }
    } else {
        return makeSdkError(sdk_error::kInvalidArgument, "Unknown extension approval: " + text);
    }
    return approval;
}

SystemExtensionManager::SystemExtensionManager(std::string stateFile, ExtensionApproval approval,
                                               std::vector<std::string> knownExtensions,
                                               SdkTimings timings)
    : stateFile_(std::move(stateFile)),
      approval_(approval),
      known_(std::move(knownExtensions)),
      timings_(timings),
      queue_(std::make_unique<platform::SerialQueue>("com.qox.vpn.sdk.extensions")) {
    load();
}

SystemExtensionManager::~SystemExtensionManager() {
    // Queued blocks capture this and use the mutex, the states and the delegate, so the queue goes
    // before those members do.
    queue_.reset();
}

void SystemExtensionManager::load() {
    if (stateFile_.empty()) {
        return;
    }
    std::ifstream file(stateFile_);
    if (!file) {
        return;  // first run
    }
    std::stringstream text;
    text << file.rdbuf();
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so takes the branch below.
    auto document = nlohmann::json::parse(text.str(), nullptr, false);
    if (!document.is_object()) {
        // A damaged file only loses the remembered approvals; activation asks again.
        std::fprintf(stderr, "sdk: ignoring unreadable extension states in %s\n",
                     stateFile_.c_str());
        return;
    }
    // Entries with an unknown state name are skipped and later read as NotRequested. A restored
    // AwaitingApproval entry can still be completed by approvePending() in this run.
    for (const auto& [id, name] : document.items()) {
        if (name.is_string()) {
            if (auto state = stateFromName(name.get<std::string>())) {
                states_[id] = *state;
            }
        }
    }
}

// Takes no lock itself: setState() calls it with the mutex held, and locking the non-recursive
// mutex again would deadlock.
void SystemExtensionManager::save() const {
    if (stateFile_.empty()) {
        return;
    }
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [id, state] : states_) {
        document[id] = kStateNames[static_cast<int>(state)];
    }
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::create_directories(fs::path(stateFile_).parent_path(), ignored);
    // The text goes to a side file that is renamed over the real one once the stream is closed, so
    // a process that stops while writing leaves the previous states in place.
    const std::string temporary = stateFile_ + ".tmp";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << document.dump(2);
        if (!file) {
            std::fprintf(stderr, "sdk: cannot write %s\n", temporary.c_str());
            return;
        }
    }
    fs::rename(temporary, stateFile_, ignored);
}

void SystemExtensionManager::setState(const std::string& bundleId, State state) {
    std::lock_guard lock(mutex_);
    states_[bundleId] = state;
    save();
}

// An id without an entry reads as NotRequested, and asking does not add one.
SystemExtensionManager::State SystemExtensionManager::state(const std::string& bundleId) const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(bundleId);
    return it == states_.end() ? State::NotRequested : it->second;
}

void SystemExtensionManager::setDelegate(std::weak_ptr<SystemExtensionManagerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<SystemExtensionManagerDelegate> SystemExtensionManager::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void SystemExtensionManager::activate(const std::string& bundleId) {
    queue_->asyncAfter(timings_.extensionActivation, [this, bundleId] {
        // The strong reference is taken once and held to the end of the block, so a delegate that
        // gets the approval callback also lives to get the completion. Without a delegate the
        // state still changes.
        auto target = delegate();
        if (bundleId.empty()) {
            if (target) {
                target->extensionRequestFailed(
                    bundleId, makeSdkError(sdk_error::kInvalidArgument, "No extension named"));
            }
            return;
        }
        // Once allowed, the system keeps an extension allowed.
        if (state(bundleId) == State::Activated) {
            if (target) {
                target->extensionRequestCompleted(bundleId, ExtensionRequestResult::Completed);
            }
            return;
        }
        switch (approval_.mode) {
            case ExtensionApproval::Mode::Approve:
                setState(bundleId, State::Activated);
                if (target) {
                    target->extensionRequestCompleted(bundleId, ExtensionRequestResult::Completed);
                }
                break;
            case ExtensionApproval::Mode::AskThenApprove:
                setState(bundleId, State::AwaitingApproval);
                if (target) {
                    target->extensionNeedsUserApproval(bundleId);
                }
                setState(bundleId, State::Activated);
                if (target) {
                    target->extensionRequestCompleted(bundleId, ExtensionRequestResult::Completed);
                }
                break;
            // No completion is sent here; it comes from approvePending().
            case ExtensionApproval::Mode::AskAndWait:
                setState(bundleId, State::AwaitingApproval);
                if (target) {
                    target->extensionNeedsUserApproval(bundleId);
                }
                break;
            case ExtensionApproval::Mode::RebootRequired:
                setState(bundleId, State::RebootRequired);
                if (target) {
                    target->extensionRequestCompleted(
                        bundleId, ExtensionRequestResult::WillCompleteAfterReboot);
                }
                break;
            case ExtensionApproval::Mode::Fail:
                setState(bundleId, State::Failed);
                if (target) {
                    target->extensionRequestFailed(
                        bundleId, makeSdkError(approval_.failureCode,
                                               "The system extension could not be activated"));
                }
                break;
        }
    });
}

void SystemExtensionManager::setKnownExtensions(std::vector<std::string> bundleIds) {
    std::lock_guard lock(mutex_);
    known_ = std::move(bundleIds);
}

// Works on a copy, so the list can be replaced meanwhile. Each id gets its own delayed request and
// its own callbacks.
void SystemExtensionManager::activateAll() {
    std::vector<std::string> known;
    {
        std::lock_guard lock(mutex_);
        known = known_;
    }
    for (const auto& id : known) {
        activate(id);
    }
}

void SystemExtensionManager::approvePending() {
    queue_->async([this] {
        // The ids are collected first because setState() takes the same mutex, and calling it
        // inside the loop over the states would deadlock.
        std::vector<std::string> waiting;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [id, state] : states_) {
                if (state == State::AwaitingApproval) {
                    waiting.push_back(id);
                }
            }
        }
        for (const auto& id : waiting) {
            setState(id, State::Activated);
            if (auto target = delegate()) {
                target->extensionRequestCompleted(id, ExtensionRequestResult::Completed);
            }
        }
    });
}

}  // namespace qox::sdk
