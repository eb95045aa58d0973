#include "helper/helper_commands.h"

#include "helper/child_process.h"
#include "helper/nft_ruleset.h"
#include "platform/xpc/unix_socket.h"
#include "platform/xpc/xpc_message.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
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

// What mkostemp names after the rules file: the name, a dot and six letters or digits.
bool isTemporaryCopy(const std::string& entry, const std::string& rulesName) {
    constexpr std::size_t kRandomPart = 6;
    if (entry.size() != rulesName.size() + 1 + kRandomPart ||
        entry.rfind(rulesName + ".", 0) != 0) {
        return false;
    }
    return std::all_of(entry.end() - kRandomPart, entry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

HelperCommands::HelperCommands(HelperSettings settings, HelperInfo info, HelperLog& log,
                               UserQueues& helperQueue)
    : settings_(std::move(settings)), info_(std::move(info)), log_(log), helperQueue_(helperQueue) {
    makeAnchorFilesPrivate();
}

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
    const Caller caller{uid, proxy, Clock::now() + settings_.commandTimeout()};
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
        enableFirewall(caller, texts[1], [reply](int status) { reply(replyOf(status)); });
    } else if (command == "disableFirewall") {
        disableFirewall(caller, [reply](int status) { reply(replyOf(status)); });
    } else if (command == "isVPNFirewallEnabled") {
        if (texts.size() < 2 || !validSearchText(texts[1])) {
            reply(replyOf(-1));
            return;
        }
        proxy->logWithStdErr("firewallEnabled");
        checkPfEnabled(caller, [this, caller, text = texts[1], reply](int status) {
            checkPfRulesContain(caller, text, status, reply);
        });
    } else if (command == "isAnyFirewallEnabled") {
        proxy->logWithStdErr("anyFirewallEnabled");
        checkPfEnabled(caller, [proxy, reply](int status) {
            proxy->logWithStdErr("Any enabled result: " + std::to_string(status) + "\n");
            reply(replyOf(status));
        });
    } else if (command == "unloadAndInstallHelper") {
        unloadHelperDaemon(caller, [reply](int status) { reply(replyOf(status)); });
    } else {
        reply(replyOf(-1));  // unknown command: answered, so no client waits for ever
    }
}

void HelperCommands::makeAnchorFilesPrivate() {
    const std::string& folder = settings_.anchorDirectory;
    const std::string file = anchorFilePath();
    const std::string name = file.substr(file.rfind('/') + 1);
    auto failed = [this](const std::string& path, int error) {
        const std::string text = "Cannot make " + path + " root's only: " + std::strerror(error);
        log_.print(text);
        log_.error(text);
    };
    // Every step acts on the folder that was opened and checked, never on a path that may name
    // another one by then.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) {
        if (errno != ENOENT) failed(folder, errno);
        return;
    }
    std::vector<std::string> names;
    const int listing = ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        failed(folder, errno);
        if (listing >= 0) ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) names.emplace_back(entry->d_name);
    ::closedir(entries);
    // The file and its temporary copies (a write the helper was stopped in) hold the rules; each
    // itself only, never what a link there names.
    bool onlyOurs = true;
    for (const auto& entry : names) {
        if (entry == "." || entry == "..") continue;
        if (entry.rfind(name, 0) != 0) onlyOurs = false;
        if (entry != name && !isTemporaryCopy(entry, name)) continue;
        UniqueFd copy(::openat(dir.get(), entry.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {};
        if (!copy.valid() || ::fstat(copy.get(), &info) != 0 ||
            (S_ISREG(info.st_mode) && (info.st_mode & 07777) != 0600 &&
             ::fchmod(copy.get(), 0600) != 0)) {
            const int error = errno;
            if (error != ENOENT) failed(folder + "/" + entry, error);
        }
    }
    // The folder too, when it is ours and holds nothing but the rules file and its copies: a
    // shared folder (pf's own anchors) stays as its owner made it.
    struct stat info {};
    if (::fstat(dir.get(), &info) != 0) {
        failed(folder, errno);
    } else if (onlyOurs && info.st_uid == ::geteuid() && (info.st_mode & 07777) != 0700 &&
               ::fchmod(dir.get(), 0700) != 0) {
        failed(folder, errno);
    }
}

qox::Status HelperCommands::writeFirewallRules(const std::string& rules) {
    makeAnchorFilesPrivate();
    const std::string path = anchorFilePath();
    std::string temp = path + ".XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return qox::Error{"HelperCommands", errno, std::strerror(errno), {}};
    auto written = writeAll(fd.get(), rules);
    // The rules name the user's server and tunnel: root's only, as pfctl alone reads them.
    if (written && (::fchmod(fd.get(), 0600) != 0 || ::fsync(fd.get()) != 0)) {
        written = qox::Error{"HelperCommands", errno, std::strerror(errno), {}};
    }
    fd.reset();
    if (written && ::rename(temp.c_str(), path.c_str()) != 0) {
        written = qox::Error{"HelperCommands", errno, std::strerror(errno), {}};
    }
    if (!written) ::unlink(temp.c_str());
    return written;
}

void HelperCommands::post(const Caller& caller, std::function<void()> work) {
    helperQueue_.async(caller.uid, [proxy = caller.proxy, work = std::move(work)] {
        // Nobody waits for its answer, and what it would load protects nobody.
        if (proxy->gone()) return;
        work();
    });
}

void HelperCommands::disableFirewall(const Caller& caller, StatusCompletion completion) {
    // Not post(): neither a client that has gone (the app quit) nor a deadline passed behind this
    // user's earlier commands leaves the rules blocking the user's traffic. Its tool gets a whole
    // tool time-out of its own, so it answers within one of its turn in the lane.
    helperQueue_.async(caller.uid, [this, completion] {
        const int status =
            runTool(settings_.pfctlPath, {"-d"}, Clock::now() + settings_.toolTimeout);
        if (status == 0) rulesLifted();
        completion(status);
    });
}

std::optional<std::uint64_t> HelperCommands::loadsIfOwnedBy(uid_t uid) {
    std::lock_guard lock(ownerMutex_);
    if (rulesOwner_ != uid) return std::nullopt;
    return loadsBegun_;
}

void HelperCommands::loadStarting() {
    // From now on the table may be replaced at any moment: nobody's until the load has ended.
    std::lock_guard lock(ownerMutex_);
    rulesOwner_.reset();
    ++loadsBegun_;
}

void HelperCommands::loadEnded(uid_t uid, bool loaded) {
    // A failed load may have left the earlier table in place, or none: nobody reads it.
    std::lock_guard lock(ownerMutex_);
    rulesOwner_ = loaded ? std::optional<uid_t>(uid) : std::nullopt;
}

void HelperCommands::rulesLifted() {
    std::lock_guard lock(ownerMutex_);
    rulesOwner_.reset();
}

void HelperCommands::enableFirewall(const Caller& caller, std::string rules,
                                    StatusCompletion completion) {
    post(caller, [this, caller, rules = std::move(rules), completion] {
        // The file and the load as one step, taken in turn: what this command loads is the text
        // it wrote, not another user's written in between, and its answer says so. The turn
        // must come within the turn bound of the read, which leaves the load a whole tool
        // time-out before the command's deadline.
        const auto turnBy = caller.deadline - settings_.toolTimeout;
        if (Clock::now() >= turnBy || !rulesLock_.lockUntil(turnBy)) {
            log_.print("enableFirewall: no turn at the rules in time for uid " +
                       std::to_string(caller.uid));
            completion(-1);  // nothing written or loaded
            return;
        }
        std::lock_guard lock(rulesLock_, std::adopt_lock);
        // A client that left while it waited for its turn: its rules protect nobody.
        if (caller.proxy->gone()) return;
        if (!writeFirewallRules(rules)) {
            completion(-1);  // pf is left as it was
            return;
        }
        caller.proxy->logWithStdErr("- - - writeFirewallRules - - - ");
        // The load replaces our table in one step; switching it off first would let traffic
        // out between the two runs, which is what the kill switch is there to stop.
        loadStarting();
        const int status =
            runTool(settings_.pfctlPath, {"-Fa", "-f", anchorFilePath(), "-e"}, caller.deadline);
        loadEnded(caller.uid, status == 0);
        completion(status);
    });
}

void HelperCommands::checkPfEnabled(const Caller& caller, StatusCompletion continuation) {
    post(caller, [this, caller, continuation] {
        const int status =
            runPipeline({"-si"}, "Status: Enabled", caller.deadline, [&](const std::string& chunk) {
                if (chunk.empty() || !validUtf8(chunk)) return;
                caller.proxy->logWithStdErr(chunk);
                log_.printRaw(chunk);
            });
        continuation(status);
    });
}

void HelperCommands::checkPfRulesContain(const Caller& caller, std::string text, int firstStatus,
                                         ReplyBlock reply) {
    std::string collected = "Enabled result: " + std::to_string(firstStatus) + "\n";
    if (firstStatus != 0) {
        caller.proxy->logWithStdErr(collected);
        reply(replyOf(firstStatus));
        return;
    }
    post(caller, [this, caller, text, collected, reply]() mutable {
        // The table is the machine's: only the user whose enable loaded it searches it and
        // reads it back. No lock: a load that begins while it is read makes the read void,
        // so no query ever waits for another user's load.
        int status = 1;
        if (const auto loads = loadsIfOwnedBy(caller.uid)) {
            std::string rules;
            status = runPipeline({"-sr"}, text, caller.deadline,
                                 [&](const std::string& chunk) { rules = chunk; });
            if (loadsIfOwnedBy(caller.uid) != loads) {
                status = 1;  // what was read may be another user's
            } else if (validUtf8(rules)) {
                collected += rules;
            }
        }
        if (status != 0) {
            collected += "Address present result: " + std::to_string(status);
            caller.proxy->logWithStdErr(collected);
        }
        reply(replyOf(status));
    });
}

void HelperCommands::unloadHelperDaemon(const Caller& caller, StatusCompletion completion) {
    post(caller, [this, caller, completion] {
        completion(runTool(settings_.launchctlPath, launchctlUnloadArguments(), caller.deadline));
    });
}

int HelperCommands::runTool(const std::string& path, const std::vector<std::string>& arguments,
                            Clock::time_point deadline, int stdinFd, std::string* output) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const auto timeout = std::min(settings_.toolTimeout, left);
    if (timeout.count() <= 0) {
        log_.print(path + " not run: the command's time is up");
        return -1;
    }
    UniqueFd devNull;
    if (stdinFd < 0) {
        devNull.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        stdinFd = devNull.get();
    }
    SpawnOptions options;
    options.stdinFd = stdinFd;
    auto run = runCaptured(path, arguments, options, timeout, kMaxToolOutputBytes);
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
                                const std::string& pattern, Clock::time_point deadline,
                                const OutputSink& sink) {
    std::string output;
    const int pfctl = runTool(settings_.pfctlPath, pfctlArguments, deadline, -1, &output);
    if (pfctl < 0) return -1;
    sink(output);
    // grep reads pfctl's output from memory; the text is a fixed string, not a pattern (an
    // address's dots match only dots), and "--" keeps it from being taken as an option.
    UniqueFd input(::memfd_create("pfctl-output", MFD_CLOEXEC));
    if (!input.valid() || !writeAll(input.get(), output) ||
        ::lseek(input.get(), 0, SEEK_SET) != 0) {
        return -1;
    }
    return runTool(settings_.grepPath, {"-F", "--", pattern}, deadline, input.get());
}

}  // namespace qox::helper
