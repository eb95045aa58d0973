#include "helper/peer_process.h"

#include "helper/static_code.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace qox::helper {

namespace {

// An environment or a map listing larger than this is not a client of ours.
constexpr std::size_t kMaxProcFileBytes = 4 * 1024 * 1024;
constexpr long kOverlayFsMagic = 0x794c7630;
constexpr long kFuseMagic = 0x65735546;

qox::Error refused(std::string message) {
    return qox::Error{kCodesignCheckErrorDomain, 0, std::move(message), {}};
}

std::string procFile(pid_t pid, const char* name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

// Read into the heap, not the stack: every connection's thread runs this once, and stack
// pages it touches stay resident for the life of the connection.
qox::Result<std::string> readProcFile(const std::string& path) {
    platform::xpc::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return refused("cannot read " + path + ": " + std::strerror(errno));
    std::string text;
    for (;;) {
        const std::size_t have = text.size();
        text.resize(have + 4096);
        const ssize_t n = ::read(fd.get(), text.data() + have, 4096);
        if (n < 0 && errno == EINTR) {
            text.resize(have);
            continue;
        }
        if (n < 0) return refused("cannot read " + path + ": " + std::strerror(errno));
        text.resize(have + static_cast<std::size_t>(n));
        if (n == 0) return text;
        if (text.size() > kMaxProcFileBytes) return refused(path + " is too large");
    }
}

bool alive(int pidfd) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0;
}

// A tracer can change the client's code and registers at will after every check.
qox::Status checkNotTraced(pid_t pid) {
    auto status = readProcFile(procFile(pid, "status"));
    if (!status) return status.error();
    static constexpr std::string_view kTracer = "\nTracerPid:";
    const auto at = status.value().find(kTracer);
    if (at == std::string::npos) return refused("cannot see whether the client is traced");
    const auto value = status.value().find_first_not_of(" \t", at + kTracer.size());
    if (value == std::string::npos || status.value()[value] != '0' ||
        std::isdigit(static_cast<unsigned char>(status.value()[value + 1]))) {
        return refused("the client is being traced");
    }
    return qox::success();
}

// The loader's variables by name, and any entry (under whatever name: a library may rename
// its own LD_PRELOAD= entry) whose value names a library the client has mapped.
qox::Status checkEnvironment(pid_t pid, const std::set<std::string>& mapped) {
    auto environment = readProcFile(procFile(pid, "environ"));
    if (!environment) return environment.error();
    std::string_view rest = environment.value();
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        const std::string_view entry = rest.substr(0, end);
        for (std::string_view name : {"LD_PRELOAD=", "LD_LIBRARY_PATH=", "LD_AUDIT="}) {
            if (entry.substr(0, name.size()) == name) {
                return refused("the client's environment sets " +
                               std::string(name.substr(0, name.size() - 1)));
            }
        }
        const auto equals = entry.find('=');
        std::string_view value =
            equals == std::string_view::npos ? std::string_view() : entry.substr(equals + 1);
        // The loader splits its preload list at colons and blanks.
        while (!value.empty()) {
            const auto cut = value.find_first_of(": \t");
            const std::string item(value.substr(0, cut));
            if (!item.empty() && mapped.count(item) != 0) {
                return refused("the client's environment names its mapped library " + item);
            }
            if (cut == std::string_view::npos) break;
            value.remove_prefix(cut + 1);
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return qox::success();
}

// The kernel lets a sender name another pid in its SCM_CREDENTIALS when it holds CAP_SYS_ADMIN
// over the user namespace that owns its pid namespace, and only a pid it can see there. Any user
// can make such a namespace (unshare -Urpf), so a client inside one could be impersonated on its
// own socket; a client in the helper's own pid namespace can be named only from that namespace
// (or an ancestor), which takes the helper's own privilege.
qox::Status checkSamePidNamespace(pid_t pid) {
    struct stat client {};
    struct stat own {};
    if (::stat(procFile(pid, "ns/pid").c_str(), &client) != 0 ||
        ::stat("/proc/self/ns/pid", &own) != 0) {
        return refused("cannot see the client's pid namespace");
    }
    if (client.st_dev != own.st_dev || client.st_ino != own.st_ino) {
        return refused("the client runs in another pid namespace");
    }
    return qox::success();
}

// One line of /proc/PID/maps that maps a file with execute permission. The path is the one the
// process sees: looked up below its root, through its own mounts.
qox::Status checkMappedFile(pid_t pid, const std::string& path, dev_t device, ino_t inode,
                            uid_t trustedOwner) {
    const std::string seen = procFile(pid, "root") + path;
    struct stat info {};
    if (::lstat(seen.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return refused("the client maps code from " + path + ", which is gone or replaced");
    }
    struct statfs fs {};
    if (::statfs(seen.c_str(), &fs) != 0) {
        return refused("cannot see the file system of " + path);
    }
    // A user's FUSE file system reports whatever owner it likes, and may serve the check
    // other bytes than it maps.
    if (fs.f_type == kFuseMagic) {
        return refused("the client maps code from " + path + ", on a user's file system");
    }
    // On overlayfs the mapping shows the layer's device, the path the overlay's own.
    if (info.st_ino != inode || (fs.f_type != kOverlayFsMagic && info.st_dev != device)) {
        return refused("the client maps code from " + path + ", which was replaced since");
    }
    if ((info.st_uid != 0 && info.st_uid != trustedOwner) ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return refused("the client maps code from " + path +
                       ", which another user owns or may write");
    }
    return qox::success();
}

// Every executable mapping is a file that passes checkMappedFile; `mapped` collects the
// libraries' paths and base names (the loader takes both).
qox::Status checkMappings(pid_t pid, uid_t trustedOwner, std::set<std::string>& mapped) {
    auto maps = readProcFile(procFile(pid, "maps"));
    if (!maps) return maps.error();
    std::string executable(4096, '\0');
    const ssize_t linkSize =
        ::readlink(procFile(pid, "exe").c_str(), executable.data(), executable.size());
    executable.resize(linkSize > 0 ? static_cast<std::size_t>(linkSize) : 0);
    std::istringstream lines(maps.value());
    std::string lastChecked;
    for (std::string line; std::getline(lines, line);) {
        // address perms offset major:minor inode path
        char perms[8] = {};
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%*s %7s %*s %x:%x %llu %n", perms, &major, &minor, &inode,
                        &pathAt) < 4) {
            return refused("cannot read the client's memory map");
        }
        if (perms[2] != 'x') continue;
        const std::string path =
            pathAt > 0 ? line.substr(static_cast<std::size_t>(pathAt)) : std::string();
        if (inode == 0) {
            // Anonymous executable pages are let through: Mesa's GL dispatch writes one into
            // every process that uses OpenGL, so refusing them would refuse the app on most
            // desktops. The commands stay harmless whoever drives them.
            continue;
        }
        if (path == lastChecked) continue;  // the same file's next segment
        if (path.empty() || path.front() != '/') {
            return refused("the client maps code from an unnamed file");
        }
        if (auto checked = checkMappedFile(pid, path, makedev(major, minor),
                                           static_cast<ino_t>(inode), trustedOwner);
            !checked) {
            return checked;
        }
        // Libraries only: the program's own path is in its environment for plain reasons
        // ("_=" and the like), and the loader never preloads a program.
        if (path != executable) {
            mapped.insert(path);
            const std::string base = path.substr(path.rfind('/') + 1);
            if (base.find(".so") != std::string::npos) mapped.insert(base);
        }
        lastChecked = path;
    }
    return qox::success();
}

}  // namespace

qox::Result<ExecutableId> runningExecutable(pid_t pid, int pidfd) {
    struct stat info {};
    if (pidfd < 0 || ::stat(procFile(pid, "exe").c_str(), &info) != 0) {
        return refused("cannot see the client's executable");
    }
    // Looked at after the stat: while the pidfd's process lives, the pid names it.
    if (!alive(pidfd)) return refused("the client has gone");
    return ExecutableId{info.st_dev, info.st_ino};
}

qox::Status checkPeerProcess(pid_t pid, int pidfd, uid_t trustedOwner) {
    if (pidfd < 0) return refused("the client process is not pinned");
    if (auto own = checkSamePidNamespace(pid); !own) return own;
    if (auto traced = checkNotTraced(pid); !traced) return traced;
    std::set<std::string> mapped;
    if (auto mappings = checkMappings(pid, trustedOwner, mapped); !mappings) return mappings;
    if (auto environment = checkEnvironment(pid, mapped); !environment) return environment;
    if (!alive(pidfd)) return refused("the client has gone");
    return qox::success();
}

}  // namespace qox::helper
