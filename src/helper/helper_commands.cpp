#include "helper/helper_commands.h"

#include "helper/child_process.h"
#include "helper/nft_ruleset.h"
#include "platform/xpc/unix_socket.h"
#include "platform/xpc/xpc_message.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qox::helper {

using nlohmann::json;
using platform::xpc::UniqueFd;

namespace {

json replyOf(int status) {
    return json::array({status});
}

bool validUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c >> 5) == 0x6) {
            extra = 1;
        } else if ((c >> 4) == 0xe) {
            extra = 2;
        } else if ((c >> 3) == 0x1e) {
            extra = 3;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        }
        i += extra + 1;
    }
    return true;
}

// An address or a rule fragment; anything longer is not what the client looks for.
constexpr std::size_t kMaxSearchTextBytes = 256;
// What the daemon keeps of a tool's output: pfctl's rules are a few hundred bytes.
constexpr std::size_t kMaxToolOutputBytes = 256 * 1024;

// The grep text becomes one fixed string after "--": it must be a single, non-empty, short
// line (a newline would turn it into several patterns, one of them possibly empty and matching
// all).
bool validSearchText(const std::string& text) {
    return !text.empty() && text.size() <= kMaxSearchTextBytes &&
           text.find('\n') == std::string::npos && text.find('\0') == std::string::npos;
}

qox::Status writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return qox::Error{"HelperCommands", errno, std::strerror(errno), {}};
        done += static_cast<std::size_t>(n);
    }
    return qox::success();
}

}  // namespace

HelperCommands::HelperCommands(HelperSettings settings, HelperInfo info, HelperLog& log,
                               UserQueues& helperQueue)
    : settings_(std::move(settings)),
      info_(std::move(info)),
      log_(log),
      helperQueue_(helperQueue) {}

std::string HelperCommands::anchorFilePath() const {
    return settings_.anchorDirectory + "/com.iks.rules." + info_.bundleIdentifier.value_or("0");
}

std::vector<std::string> HelperCommands::launchctlUnloadArguments() const {
    return {"unload", "/Library/LaunchDaemons/" + std::string(kHelperMachServiceName) + ".plist"};
}

void HelperCommands::handleHelperCommand(const std::string& arguments, uid_t uid,
                                         std::shared_ptr<AppProxy> proxy, ReplyBlock reply) {
    auto decoded = platform::xpc::decodeArguments(arguments);
    if (!decoded) {
        log_.print("Couldn't read file.");
        reply(replyOf(-1));
        return;
    }
    const std::vector<std::string>& texts = decoded.value();
    if (!proxy || texts.empty()) {
        reply(replyOf(-1));
        return;
    }
    const std::string& command = texts[0];
    proxy->logWithStdErr("connectWithPaths - - - " + command);

    if (command == "getVersion") {
        proxy->logWithStdErr("connectWithPaths - - - CFBundleShortVersionString ");
        reply(json::array({info_.shortVersion.value_or("0")}));
    } else if (command == "enableFirewall") {
        // Only our kill switch for one server address is ever written or loaded.
        if (texts.size() < 2 || !checkKillSwitchScript(texts[1])) {
            reply(replyOf(-1));
            return;
        }
        proxy->logWithStdErr("enableFirewall");
        enableFirewall(uid, proxy, texts[1], [reply](int status) { reply(replyOf(status)); });
    } else if (command == "disableFirewall") {
        runPfctl(uid, {"-d"}, [reply](int status) { reply(replyOf(status)); });
    } else if (command == "isVPNFirewallEnabled") {
        if (texts.size() < 2 || !validSearchText(texts[1])) {
            reply(replyOf(-1));
            return;
        }
        proxy->logWithStdErr("firewallEnabled");
        checkPfEnabled(uid, proxy, [this, uid, proxy, text = texts[1], reply](int status) {
            checkPfRulesContain(uid, proxy, text, status, reply);
        });
    } else if (command == "isAnyFirewallEnabled") {
        proxy->logWithStdErr("anyFirewallEnabled");
        checkPfEnabled(uid, proxy, [proxy, reply](int status) {
            proxy->logWithStdErr("Any enabled result: " + std::to_string(status) + "\n");
            reply(replyOf(status));
        });
    } else if (command == "unloadAndInstallHelper") {
        unloadHelperDaemon(uid, [reply](int status) { reply(replyOf(status)); });
    } else {
        reply(replyOf(-1));  // unknown command: answered, so no client waits for ever
    }
}

qox::Status HelperCommands::writeFirewallRules(const std::string& rules) {
    const std::string path = anchorFilePath();
    std::string temp = path + ".XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return qox::Error{"HelperCommands", errno, std::strerror(errno), {}};
    auto written = writeAll(fd.get(), rules);
    if (written && (::fchmod(fd.get(), 0644) != 0 || ::fsync(fd.get()) != 0)) {
        written = qox::Error{"HelperCommands", errno, std::strerror(errno), {}};
    }
    fd.reset();
    if (written && ::rename(temp.c_str(), path.c_str()) != 0) {
        written = qox::Error{"HelperCommands", errno, std::strerror(errno), {}};
    }
    if (!written) ::unlink(temp.c_str());
    return written;
}

void HelperCommands::runPfctl(uid_t uid, std::vector<std::string> arguments,
                              StatusCompletion completion) {
    helperQueue_.async(uid, [this, arguments = std::move(arguments), completion] {
        const int status = runTool(settings_.pfctlPath, arguments);
        if (status == 0 && arguments == std::vector<std::string>{"-d"}) setRulesOwner({});
        completion(status);
    });
}

bool HelperCommands::ownsLoadedRules(uid_t uid) {
    std::lock_guard lock(ownerMutex_);
    return rulesOwner_ == uid;
}

void HelperCommands::setRulesOwner(std::optional<uid_t> owner) {
    std::lock_guard lock(ownerMutex_);
    rulesOwner_ = owner;
}

void HelperCommands::enableFirewall(uid_t uid, std::shared_ptr<AppProxy> proxy, std::string rules,
                                    StatusCompletion completion) {
    helperQueue_.async(uid, [this, uid, proxy, rules = std::move(rules), completion] {
        // The file and the load as one step: what this command loads is the text it wrote,
        // not another user's written in between, and its answer says so.
        std::lock_guard lock(rulesLock_);
        if (!writeFirewallRules(rules)) {
            completion(-1);  // pf is left as it was
            return;
        }
        proxy->logWithStdErr("- - - writeFirewallRules - - - ");
        // The load replaces our table in one step; switching it off first would let traffic
        // out between the two runs, which is what the kill switch is there to stop.
        const int status = runTool(settings_.pfctlPath, {"-Fa", "-f", anchorFilePath(), "-e"});
        // A failed load may have left the earlier table in place, or none: nobody reads it.
        setRulesOwner(status == 0 ? std::optional<uid_t>(uid) : std::nullopt);
        completion(status);
    });
}

void HelperCommands::checkPfEnabled(uid_t uid, std::shared_ptr<AppProxy> proxy,
                                    StatusCompletion continuation) {
    helperQueue_.async(uid, [this, proxy, continuation] {
        const int status = runPipeline({"-si"}, "Status: Enabled", [&](const std::string& chunk) {
            if (chunk.empty() || !validUtf8(chunk)) return;
            proxy->logWithStdErr(chunk);
            log_.printRaw(chunk);
        });
        continuation(status);
    });
}

void HelperCommands::checkPfRulesContain(uid_t uid, std::shared_ptr<AppProxy> proxy,
                                         std::string text, int firstStatus, ReplyBlock reply) {
    std::string collected = "Enabled result: " + std::to_string(firstStatus) + "\n";
    if (firstStatus != 0) {
        proxy->logWithStdErr(collected);
        reply(replyOf(firstStatus));
        return;
    }
    helperQueue_.async(uid, [this, uid, proxy, text, collected, reply]() mutable {
        // The table is the machine's: its server address and tunnel go back only to the user
        // whose enable loaded them. Read in turn with the loads, so the owner stays the same.
        std::unique_lock lock(rulesLock_);
        const bool owner = ownsLoadedRules(uid);
        const int status = runPipeline({"-sr"}, text, [&](const std::string& chunk) {
            if (owner && validUtf8(chunk)) collected += chunk;
        });
        lock.unlock();
        if (status != 0) {
            collected += "Address present result: " + std::to_string(status);
            proxy->logWithStdErr(collected);
        }
        reply(replyOf(status));
    });
}

void HelperCommands::unloadHelperDaemon(uid_t uid, StatusCompletion completion) {
    helperQueue_.async(uid, [this, completion] {
        completion(runTool(settings_.launchctlPath, launchctlUnloadArguments()));
    });
}

int HelperCommands::runTool(const std::string& path, const std::vector<std::string>& arguments,
                            int stdinFd, std::string* output) {
    UniqueFd devNull;
    if (stdinFd < 0) {
        devNull.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        stdinFd = devNull.get();
    }
    SpawnOptions options;
    options.stdinFd = stdinFd;
    auto run = runCaptured(path, arguments, options, settings_.toolTimeout, kMaxToolOutputBytes);
    if (!run) {
        log_.print(run.error().localizedDescription);
        return -1;
    }
    if (output) {
        *output = std::move(run.value().output);
    } else {
        log_.printRaw(run.value().output);  // as the tool would have printed it itself
    }
    return run.value().status;
}

int HelperCommands::runPipeline(const std::vector<std::string>& pfctlArguments,
                                const std::string& pattern, const OutputSink& sink) {
    std::string output;
    const int pfctl = runTool(settings_.pfctlPath, pfctlArguments, -1, &output);
    if (pfctl < 0) return -1;
    sink(output);
    // grep reads pfctl's output from memory; the text is a fixed string, not a pattern (an
    // address's dots match only dots), and "--" keeps it from being taken as an option.
    UniqueFd input(::memfd_create("pfctl-output", MFD_CLOEXEC));
    if (!input.valid() || !writeAll(input.get(), output) ||
        ::lseek(input.get(), 0, SEEK_SET) != 0) {
        return -1;
    }
    return runTool(settings_.grepPath, {"-F", "--", pattern}, input.get());
}

}  // namespace qox::helper
