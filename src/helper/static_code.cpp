/*
 * Opens an executable and pairs its descriptor with the path it was reached by.
 * openPeerStaticCode() turns a pid into its /proc link, lets openStaticCode() open it, then checks
 * type, size and process liveness. Failures return as errors in one shared domain, built by
 * codesignError().
 */
#include "helper/static_code.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>

namespace qox::helper {

namespace {

qox::Error codesignError(std::string message) {
    return qox::Error{kCodesignCheckErrorDomain, 0, std::move(message), {}};
}

qox::Result<std::string> readLink(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof(target) - 1);
    if (n < 0) return codesignError("cannot resolve " + path + ": " + std::strerror(errno));
    // readlink() writes no terminating null, so the returned length sets the end of the string.
    return std::string(target, static_cast<std::size_t>(n));
}

}  // namespace

qox::Result<StaticCode> openStaticCode(const std::string& exeLink) {
    StaticCode code;
    code.executable.reset(::open(exeLink.c_str(), O_RDONLY | O_CLOEXEC));
    if (!code.executable.valid()) {
        return codesignError("cannot open " + exeLink + ": " + std::strerror(errno));
    }
    struct stat info {};
    // lstat() looks at the link itself; stat() would follow it and never report a link.
    if (::lstat(exeLink.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        auto target = readLink(exeLink);
        if (!target) return target.error();
        code.path = std::move(target).value();
    } else {
        code.path = exeLink;
    }
    return code;
}

qox::Result<StaticCode> openPeerStaticCode(pid_t pid, int pidfd, std::uint64_t maxBytes) {
    // The pidfd is the guest: without it, pid reuse could swap in another process.
    if (pid <= 0 || pidfd < 0) {
        return codesignError("SecCode returned empty from SecCodeCopyGuestWithAttributes");
    }
    // The open has to come before the liveness check below: checked first, the process could exit
    // and its pid be reused before the open.
    auto code = openStaticCode("/proc/" + std::to_string(pid) + "/exe");
    if (!code) return code.error();
    struct stat info {};
    // Asks the open descriptor, not the path, so type and size belong to the file that was opened.
    if (::fstat(code.value().executable.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return codesignError("the client's executable is not a regular file");
    }
    // A file of exactly maxBytes still passes.
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        return codesignError("the client's executable is larger than " + std::to_string(maxBytes) +
                             " bytes");
    }
    // The pidfd still names a live process only if that process is the one we opened: a pid
    // cannot be reused while the pidfd's process exists.
    if (::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) != 0) {
        // Signal 0 delivers nothing and only tests that the process can be signalled.
        return codesignError("SecStaticCode returned empty from SecCodeCopyStaticCode");
    }
    return code;
}

}  // namespace qox::helper
