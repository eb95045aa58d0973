#include "helper/helper_commands.h"

#include "helper/child_process.h"
#include "platform/xpc/unix_socket.h"
#include "platform/xpc/xpc_message.h"

#include <fcntl.h>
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

// The grep text becomes one argument after "--": it must be a single, non-empty line (a
// newline would turn it into several patterns, one of them possibly empty and matching all).
bool validSearchText(const std::string& text) {
    return !text.empty() && text.find('\n') == std::string::npos &&
           text.find('\0') == std::string::npos;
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
                               ProxyLookup remoteAppProxy, SerialQueue& helperQueue)
    : settings_(std::move(settings)),
      info_(std::move(info)),
      log_(log),
      remoteAppProxy_(std::move(remoteAppProxy)),
      helperQueue_(helperQueue) {}

std::string HelperCommands::anchorFilePath() const {
    return settings_.anchorDirectory + "/com.iks.rules." + info_.bundleIdentifier.value_or("0");
}

std::vector<std::string> HelperCommands::launchctlUnloadArguments() const {
    return {"unload", "/Library/LaunchDaemons/" + std::string(kHelperMachServiceName) + ".plist"};
}

void HelperCommands::handleHelperCommand(const std::string& arguments, ReplyBlock reply) {
    auto decoded = platform::xpc::decodeArguments(arguments);
    if (!decoded) {
        log_.print("Couldn't read file.");
        reply(replyOf(-1));
        return;
    }
    const std::vector<std::string>& texts = decoded.value();
    auto proxy = remoteAppProxy_();
    if (!proxy || texts.empty()) {
        reply(replyOf(-1));
        return;
    }
    const std::string& command = texts[0];
    proxy->logWithStdErr("connectWithPaths - - - " + command);

    if (command == "getVersion") {
        auto current = remoteAppProxy_();
        if (!current) {
            reply(json::array({"-10"}));
            return;
        }
        current->logWithStdErr("connectWithPaths - - - CFBundleShortVersionString ");
        reply(json::array({info_.shortVersion.value_or("0")}));
    } else if (command == "enableFirewall") {
        auto current = texts.size() >= 2 ? remoteAppProxy_() : nullptr;
        if (!current) {
            reply(replyOf(-1));
            return;
        }
        current->logWithStdErr("enableFirewall");
        if (!writeFirewallRules(texts[1])) {
            reply(replyOf(-1));  // pf is left as it was
            return;
        }
        current->logWithStdErr("- - - writeFirewallRules - - - ");
        runPfctl({"-d"}, [this, reply](int /*ignored*/) {
            loadFirewallRules([reply](int status) { reply(replyOf(status)); });
        });
    } else if (command == "disableFirewall") {
        runPfctl({"-d"}, [reply](int status) { reply(replyOf(status)); });
    } else if (command == "isVPNFirewallEnabled") {
        auto current = texts.size() >= 2 && validSearchText(texts[1]) ? remoteAppProxy_() : nullptr;
        if (!current) {
            reply(replyOf(-1));
            return;
        }
        current->logWithStdErr("firewallEnabled");
        checkPfEnabled(current, [this, current, text = texts[1], reply](int status) {
            checkPfRulesContain(current, text, status, reply);
        });
    } else if (command == "isAnyFirewallEnabled") {
        auto current = remoteAppProxy_();
        if (!current) {
            reply(replyOf(-1));
            return;
        }
        current->logWithStdErr("anyFirewallEnabled");
        checkPfEnabled(current, [current, reply](int status) {
            current->logWithStdErr("Any enabled result: " + std::to_string(status) + "\n");
            reply(replyOf(status));
        });
    } else if (command == "unloadAndInstallHelper") {
        unloadHelperDaemon([reply](int status) { reply(replyOf(status)); });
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

void HelperCommands::runPfctl(std::vector<std::string> arguments, StatusCompletion completion) {
    helperQueue_.async([this, arguments = std::move(arguments), completion] {
        completion(runAndWait(settings_.pfctlPath, arguments));
    });
}

void HelperCommands::loadFirewallRules(StatusCompletion completion) {
    runPfctl({"-Fa", "-f", anchorFilePath(), "-e"}, std::move(completion));
}

void HelperCommands::checkPfEnabled(std::shared_ptr<AppProxy> proxy,
                                    StatusCompletion continuation) {
    helperQueue_.async([this, proxy, continuation] {
        const int status = runPipeline({"-si"}, "Status: Enabled", [&](const std::string& chunk) {
            if (chunk.empty() || !validUtf8(chunk)) return;
            proxy->logWithStdErr(chunk);
            log_.printRaw(chunk);
        });
        continuation(status);
    });
}

void HelperCommands::checkPfRulesContain(std::shared_ptr<AppProxy> proxy, std::string text,
                                         int firstStatus, ReplyBlock reply) {
    std::string collected = "Enabled result: " + std::to_string(firstStatus) + "\n";
    if (firstStatus != 0) {
        proxy->logWithStdErr(collected);
        reply(replyOf(firstStatus));
        return;
    }
    helperQueue_.async([this, proxy, text, collected, reply]() mutable {
        const int status = runPipeline({"-sr"}, text, [&](const std::string& chunk) {
            if (validUtf8(chunk)) collected += chunk;
        });
        if (status != 0) {
            collected += "Address present result: " + std::to_string(status);
            proxy->logWithStdErr(collected);
        }
        reply(replyOf(status));
    });
}

void HelperCommands::unloadHelperDaemon(StatusCompletion completion) {
    helperQueue_.async([this, completion] {
        completion(runAndWait(settings_.launchctlPath, launchctlUnloadArguments()));
    });
}

int HelperCommands::runPipeline(const std::vector<std::string>& pfctlArguments,
                                const std::string& pattern, const OutputSink& sink) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    UniqueFd outputRead(fds[0]);
    UniqueFd outputWrite(fds[1]);
    auto pfctl = ChildProcess::spawn(settings_.pfctlPath, pfctlArguments, -1, outputWrite.get());
    outputWrite.reset();
    if (!pfctl) return -1;
    std::string output;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(outputRead.get(), chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string piece(chunk, static_cast<std::size_t>(n));
        sink(piece);
        output += piece;
    }
    pfctl.value().wait();

    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    UniqueFd inputRead(fds[0]);
    UniqueFd inputWrite(fds[1]);
    // "--" ends grep's options: the text is always a pattern, even when it starts with "-".
    auto grep = ChildProcess::spawn(settings_.grepPath, {"--", pattern}, inputRead.get());
    inputRead.reset();
    if (!grep) return -1;
    (void)writeAll(inputWrite.get(), output);  // grep may stop reading early
    inputWrite.reset();
    return grep.value().wait();
}

}  // namespace qox::helper
