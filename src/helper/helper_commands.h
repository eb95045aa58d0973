#pragma once

#include "helper/app_proxy.h"
#include "helper/helper_info.h"
#include "helper/helper_log.h"
#include "helper/helper_settings.h"
#include "helper/ticket_lock.h"
#include "helper/user_queues.h"
#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qox::helper {

// The six firewall commands behind the helper's one method. Child processes run on the sending
// user's lane of the tool queue; replies go to the reply block from whichever thread ends the
// command. Every command is answered within the settings' command time-out of being read, and
// the work of a client that has gone is dropped before it starts. A disable is the exception to
// both: it always runs, within one tool time-out of its turn in its user's lane.
class HelperCommands {
  public:
    using Clock = std::chrono::steady_clock;
    using ReplyBlock = std::function<void(const nlohmann::json& reply)>;  // one-element array
    using StatusCompletion = std::function<void(int status)>;

    // Who sent a command, and by when it is answered.
    struct Caller {
        uid_t uid = 0;
        std::shared_ptr<AppProxy> proxy;
        Clock::time_point deadline;
    };

    // Makes the anchor file, its leftover temporary copies and its folder (when nothing else
    // lives there) root's only.
    HelperCommands(HelperSettings settings, HelperInfo info, HelperLog& log,
                   UserQueues& helperQueue);

    // Every request gets exactly one reply while its client is there; [-1] when it cannot be
    // served (undecodable, no command, a missing or invalid parameter, an unknown command, no
    // time left). What the command logs goes to `proxy`, the connection that sent it, and to no
    // other: a ruleset names the user's server and tunnel.
    void handleHelperCommand(const std::string& arguments, uid_t uid,
                             std::shared_ptr<AppProxy> proxy, ReplyBlock reply);

    std::string anchorFilePath() const;
    std::vector<std::string> launchctlUnloadArguments() const;

    // Writes the rules text to the anchor file atomically (temp file, fsync, rename), readable
    // by root only.
    qox::Status writeFirewallRules(const std::string& rules);

    // pfctl -d, even after the client has gone or the command's deadline has passed while it
    // waited in its user's lane: the status is pfctl's.
    void disableFirewall(const Caller& caller, StatusCompletion completion);
    // Writes the rules and loads them, with no other enable between the two; the status is
    // the load's (-1 when the file cannot be written, or when its turn does not come within the
    // turn bound of its read: pf is left as it was).
    void enableFirewall(const Caller& caller, std::string rules, StatusCompletion completion);
    // pfctl -si into grep "Status: Enabled"; the continuation gets grep's status (-1 when a
    // tool could not be started).
    void checkPfEnabled(const Caller& caller, StatusCompletion continuation);
    // Searches the loaded rules only for the user whose enable loaded them; for any other user
    // its own rules are not the ones in force: "not present" (1), nothing searched.
    void checkPfRulesContain(const Caller& caller, std::string text, int firstStatus,
                             ReplyBlock reply);
    void unloadHelperDaemon(const Caller& caller, StatusCompletion completion);

  private:
    using OutputSink = std::function<void(const std::string& chunk)>;
    // Runs the work on the caller's lane, unless the caller has gone by the time its turn comes.
    void post(const Caller& caller, std::function<void()> work);
    // Runs a tool to its end within the tool time-out and the command's deadline: its status,
    // or -1 when it could not be started, was killed at the time-out or had no time left. Its
    // output goes to *output when given, else to the daemon's standard output. A stdin of -1
    // is /dev/null.
    int runTool(const std::string& path, const std::vector<std::string>& arguments,
                Clock::time_point deadline, int stdinFd = -1, std::string* output = nullptr);
    // pfctl with the arguments, its output buffered and fed to grep -F -- pattern once pfctl
    // has ended. Runs on the helper queue; grep's status or -1.
    int runPipeline(const std::vector<std::string>& pfctlArguments, const std::string& pattern,
                    Clock::time_point deadline, const OutputSink& sink);
    // The rules file, its temporary copies and its folder (when that holds only them) become
    // root's alone, whatever modes they were found with. What cannot be mended is logged.
    void makeAnchorFilesPrivate();

    // The loads begun so far, when `uid` loaded the rules now in force (only that user reads
    // them back); none otherwise.
    std::optional<std::uint64_t> loadsIfOwnedBy(uid_t uid);
    void loadStarting();
    void loadEnded(uid_t uid, bool loaded);
    void rulesLifted();

    HelperSettings settings_;
    HelperInfo info_;
    HelperLog& log_;
    UserQueues& helperQueue_;

    TicketLock rulesLock_;   // one enable writes and loads the anchor file at a time, in turn
    std::mutex ownerMutex_;  // guards the two below
    std::optional<uid_t> rulesOwner_;  // the user whose enable loaded the rules in force
    std::uint64_t loadsBegun_ = 0;     // a status query's read spans no load of anyone else's
};

}  // namespace qox::helper
