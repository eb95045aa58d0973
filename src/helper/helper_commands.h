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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qox::helper {

// The six firewall commands behind the helper's one method. Child processes run on the sending
// user's lane of the tool queue; replies go to the reply block from whichever thread ends the
// command.
class HelperCommands {
  public:
    using ReplyBlock = std::function<void(const nlohmann::json& reply)>;  // one-element array
    using StatusCompletion = std::function<void(int status)>;

    HelperCommands(HelperSettings settings, HelperInfo info, HelperLog& log,
                   UserQueues& helperQueue);

    // Every request gets exactly one reply; [-1] when it cannot be served (undecodable,
    // no command, a missing or invalid parameter, an unknown command). What the command logs
    // goes to `proxy`, the connection that sent it, and to no other: a ruleset names the
    // user's server and tunnel.
    void handleHelperCommand(const std::string& arguments, uid_t uid,
                             std::shared_ptr<AppProxy> proxy, ReplyBlock reply);

    std::string anchorFilePath() const;
    std::vector<std::string> launchctlUnloadArguments() const;

    // Writes the rules text to the anchor file atomically (temp file, fsync, rename).
    qox::Status writeFirewallRules(const std::string& rules);

    void runPfctl(uid_t uid, std::vector<std::string> arguments, StatusCompletion completion);
    // Writes the rules and loads them, with no other enable between the two; the status is
    // the load's (-1 when the file cannot be written: pf is left as it was).
    void enableFirewall(uid_t uid, std::shared_ptr<AppProxy> proxy, std::string rules,
                        StatusCompletion completion);
    // pfctl -si into grep "Status: Enabled"; the continuation gets grep's status (-1 when a
    // tool could not be started).
    void checkPfEnabled(uid_t uid, std::shared_ptr<AppProxy> proxy, StatusCompletion continuation);
    void checkPfRulesContain(uid_t uid, std::shared_ptr<AppProxy> proxy, std::string text,
                             int firstStatus, ReplyBlock reply);
    void unloadHelperDaemon(uid_t uid, StatusCompletion completion);

  private:
    using OutputSink = std::function<void(const std::string& chunk)>;
    // Runs a tool to its end within the tool time-out: its status, or -1 when it could not be
    // started or was killed at the time-out. Its output goes to *output when given, else to the
    // daemon's standard output. A stdin of -1 is /dev/null.
    int runTool(const std::string& path, const std::vector<std::string>& arguments,
                int stdinFd = -1, std::string* output = nullptr);
    // pfctl with the arguments, its output buffered and fed to grep -F -- pattern once pfctl
    // has ended. Runs on the helper queue; grep's status or -1.
    int runPipeline(const std::vector<std::string>& pfctlArguments, const std::string& pattern,
                    const OutputSink& sink);

    HelperSettings settings_;
    HelperInfo info_;
    HelperLog& log_;
    UserQueues& helperQueue_;
    // Whether `uid` loaded the rules now in force: only that user reads them back.
    bool ownsLoadedRules(uid_t uid);
    void setRulesOwner(std::optional<uid_t> owner);

    TicketLock rulesLock_;  // one enable writes and loads the anchor file at a time, in turn
    std::mutex ownerMutex_;
    std::optional<uid_t> rulesOwner_;  // the user whose enable loaded the rules in force
};

}  // namespace qox::helper
