#pragma once

#include "helper/app_proxy.h"
#include "helper/helper_info.h"
#include "helper/helper_log.h"
#include "helper/helper_settings.h"
#include "helper/serial_queue.h"
#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qox::helper {

// The six firewall commands behind the helper's one method. Child processes start on the
// serial helper queue; replies go to the reply block from whichever thread ends the command.
class HelperCommands {
  public:
    using ReplyBlock = std::function<void(const nlohmann::json& reply)>;  // one-element array
    using StatusCompletion = std::function<void(int status)>;

    HelperCommands(HelperSettings settings, HelperInfo info, HelperLog& log,
                   SerialQueue& helperQueue);

    // Every request gets exactly one reply; [-1] when it cannot be served (undecodable,
    // no command, a missing or invalid parameter, an unknown command). What the command logs
    // goes to `proxy`, the connection that sent it, and to no other: a ruleset names the
    // user's server and tunnel.
    void handleHelperCommand(const std::string& arguments, std::shared_ptr<AppProxy> proxy,
                             ReplyBlock reply);

    std::string anchorFilePath() const;
    std::vector<std::string> launchctlUnloadArguments() const;

    // Writes the rules text to the anchor file atomically (temp file, fsync, rename).
    qox::Status writeFirewallRules(const std::string& rules);

    void runPfctl(std::vector<std::string> arguments, StatusCompletion completion);
    void loadFirewallRules(StatusCompletion completion);
    // pfctl -si into grep "Status: Enabled"; the continuation gets grep's status (-1 when a
    // tool could not be started).
    void checkPfEnabled(std::shared_ptr<AppProxy> proxy, StatusCompletion continuation);
    void checkPfRulesContain(std::shared_ptr<AppProxy> proxy, std::string text, int firstStatus,
                             ReplyBlock reply);
    void unloadHelperDaemon(StatusCompletion completion);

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
    SerialQueue& helperQueue_;
};

}  // namespace qox::helper
