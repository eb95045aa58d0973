// qox-pfctl: the pfctl calls the helper makes, given real effect through nftables. It works on
// our kill-switch table only and never touches any other table.
//   -Fa -f FILE -e   replace our table with FILE (one "table inet qoxvpn { ... }" block)
//   -d               remove our table
//   -si              "Status: Enabled" while our table is loaded, else "Status: Disabled"
//   -sr              our loaded rules
// Option --nft PATH (first) names the nft binary.
#include "helper/child_process.h"
#include "helper/nft_ruleset.h"
#include "platform/xpc/kill_switch_rules.h"
#include "platform/xpc/unix_socket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qox::helper::ChildProcess;
using qox::platform::xpc::UniqueFd;

// A kill-switch table is a few hundred bytes; anything near this is not ours.
constexpr off_t kMaxRulesBytes = 1024 * 1024;

struct Captured {
    int status = -1;
    std::string output;
};

// Runs nft with the script on its standard input; output captured when asked.
Captured runNft(const std::string& nft, const std::vector<std::string>& arguments,
                const std::string& script, bool capture) {
    Captured result;
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return result;
    UniqueFd inRead(in[0]), inWrite(in[1]), outRead(out[0]), outWrite(out[1]);
    UniqueFd devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    auto child = ChildProcess::spawn(nft, arguments, inRead.get(), capture ? outWrite.get() : -1,
                                     capture ? devNull.get() : -1);
    inRead.reset();
    outWrite.reset();
    if (!child) {
        std::fprintf(stderr, "qox-pfctl: %s\n", child.error().localizedDescription.c_str());
        return result;
    }
    std::size_t done = 0;
    while (done < script.size()) {
        const ssize_t n = ::write(inWrite.get(), script.data() + done, script.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    inWrite.reset();
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(outRead.get(), chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(chunk, static_cast<std::size_t>(n));
    }
    result.status = child.value().wait();
    return result;
}

std::vector<std::string> listTableArguments() {
    return {"list", "table", std::string(qox::platform::xpc::kKillSwitchTableFamily),
            std::string(qox::platform::xpc::kKillSwitchTableName)};
}

int usage() {
    std::fprintf(stderr, "usage: qox-pfctl [--nft PATH] (-Fa -f FILE -e | -d | -si | -sr)\n");
    return 1;
}

int load(const std::string& nft, const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > kMaxRulesBytes) {
        std::fprintf(stderr, "qox-pfctl: cannot read %s\n", path.c_str());
        return 1;
    }
    std::string rules(static_cast<std::size_t>(info.st_size), '\0');
    if (::read(fd.get(), rules.data(), rules.size()) != static_cast<ssize_t>(rules.size())) {
        std::fprintf(stderr, "qox-pfctl: cannot read %s\n", path.c_str());
        return 1;
    }
    if (auto checked = qox::helper::checkKillSwitchScript(rules); !checked) {
        std::fprintf(stderr, "qox-pfctl: %s: %s\n", path.c_str(),
                     checked.error().localizedDescription.c_str());
        return 1;
    }
    return runNft(nft, {"-f", "-"}, qox::helper::replaceTableScript(rules), false).status;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string nft = "/usr/sbin/nft";
    if (args.size() >= 2 && args[0] == "--nft") {
        nft = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    // Normalise "-F a" / "-s i" / "-s r" to their joined forms.
    std::vector<std::string> flags;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "-F" || args[i] == "-s") && i + 1 < args.size()) {
            flags.push_back(args[i] + args[i + 1]);
            ++i;
        } else {
            flags.push_back(args[i]);
        }
    }
    if (flags == std::vector<std::string>{"-d"}) {
        const int status = runNft(nft, {"-f", "-"}, qox::helper::removeTableScript(), false).status;
        if (status == 0) std::fprintf(stderr, "pf disabled\n");
        return status == 0 ? 0 : 1;
    }
    if (flags == std::vector<std::string>{"-si"} || flags == std::vector<std::string>{"-sr"}) {
        const auto listed = runNft(nft, listTableArguments(), std::string(), true);
        if (flags[0] == "-si") {
            std::printf("Status: %s\n", listed.status == 0 ? "Enabled" : "Disabled");
        } else if (listed.status == 0) {
            std::fwrite(listed.output.data(), 1, listed.output.size(), stdout);
        }
        return 0;
    }
    // -Fa -f FILE -e, in any order.
    std::string file;
    bool enable = false;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] == "-Fa") continue;
        if (flags[i] == "-e") {
            enable = true;
        } else if (flags[i] == "-f" && i + 1 < flags.size() && file.empty()) {
            file = flags[++i];
        } else {
            return usage();
        }
    }
    // Our table is enabled exactly while it is loaded, so a load always comes with -e.
    if (file.empty() || !enable) return usage();
    const int status = load(nft, file);
    if (status == 0) std::fprintf(stderr, "pf enabled\n");
    return status == 0 ? 0 : 1;
}
