/*
 * Opens, checks and writes to Unix stream sockets, and ties a connection to the process at its
 * other end. A descriptor made here sits in a UniqueFd from the start, so each early error return
 * closes it. For a peer, peerCredentials comes first and pinPeerProcess then adds a pidfd to its
 * result, because a pid alone can be reused. Outgoing messages pass through encodeFrame and then
 * sendAll.
 */
#include "platform/xpc/unix_socket.h"

#include "platform/xpc/frame_codec.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string_view>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77  // Linux 6.5; older C libraries lack the constant
#endif

namespace qox::platform::xpc {

namespace {

qox::Error ioError(const std::string& what) {
    return xpcError(kXpcErrorIo, what + ": " + std::strerror(errno));
}

qox::Result<sockaddr_un> unixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for a closing NUL, which the zeroed struct supplies. A NUL inside
    // would cut the path short or, in front, name an abstract socket.
    if (path.empty() || path.size() >= sizeof(address.sun_path) ||
        path.find('\0') != std::string::npos) {
        return xpcError(kXpcErrorConnectFailed, "socket path is empty or too long");
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// True when one of the process's descriptors is the socket with this inode.
bool processHoldsSocket(pid_t pid, ino_t inode) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* entries = ::opendir(dir.c_str());
    // A process that is gone, or whose descriptors we may not list, counts as not holding the
    // socket.
    if (!entries) return false;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    bool found = false;
    char target[64];
    while (const dirent* entry = ::readdir(entries)) {
        if (entry->d_name[0] == '.') continue;
        const std::string link = dir + "/" + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof(target));
        // readlink adds no NUL, so the length it returns bounds the comparison.
        if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == wanted) {
            found = true;
            break;
        }
    }
    ::closedir(entries);
    return found;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // The other object gives up its descriptor before this one takes it, so the two never both own
    // it.
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    // Closes the old descriptor first; the new one is owned from here on.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

qox::Result<UniqueFd> connectUnixSocket(const std::string& path, bool passCredentials) {
    auto address = unixAddress(path);
    if (!address) return address.error();
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return ioError("socket");
    const int one = 1;
    // Set before connecting, so that the option is already on when the peer's first bytes arrive.
    if (passCredentials &&
        ::setsockopt(fd.get(), SOL_SOCKET, SO_PASSCRED, &one, sizeof(one)) != 0) {
        return ioError("SO_PASSCRED");
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.value()),
                  sizeof(sockaddr_un)) != 0) {
        return xpcError(kXpcErrorConnectFailed,
                        "cannot connect to " + path + ": " + std::strerror(errno));
    }
    return fd;
}

qox::Result<UniqueFd> listenUnixSocket(const std::string& path, unsigned mode) {
    auto address = unixAddress(path);
    if (!address) return address.error();
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return ioError("socket");
    struct stat existing {};
    // lstat does not follow links, so a symlink at the path is refused as not being a socket.
    if (::lstat(path.c_str(), &existing) == 0) {
        // Replace only a stale socket, never another kind of file.
        if (!S_ISSOCK(existing.st_mode)) {
            return xpcError(kXpcErrorIo, path + " exists and is not a socket");
        }
        ::unlink(path.c_str());
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.value()),
               sizeof(sockaddr_un)) != 0) {
        return ioError("bind " + path);
    }
    // The mode is set between bind and listen: until listen runs, connections are refused, so no
    // client gets in under the mode bind gave the file.
    if (::chmod(path.c_str(), mode) != 0) return ioError("chmod " + path);
    if (::listen(fd.get(), SOMAXCONN) != 0) return ioError("listen");
    return fd;
}

bool isListeningUnixStreamSocket(int fd) {
    int value = 0;
    socklen_t length = sizeof(value);
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &length) != 0 || value != SOCK_STREAM) {
        return false;
    }
    // getsockopt overwrites the length with the size it wrote, so it is set again before each
    // call.
    length = sizeof(value);
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &value, &length) != 0 || value != AF_UNIX) {
        return false;
    }
    length = sizeof(value);
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) == 0 && value == 1;
}

qox::Result<PeerCredentials> peerCredentials(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // The kernel recorded these values when the connection was set up; the process may have exited
    // since.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return ioError("SO_PEERCRED");
    }
    PeerCredentials peer;
    peer.pid = credentials.pid;
    peer.uid = credentials.uid;
    peer.gid = credentials.gid;
    return peer;
}

qox::Status pinPeerProcess(int fd, PeerCredentials& peer, bool forceFallback) {
    int pidfd = -1;
    socklen_t length = sizeof(pidfd);
    // A kernel without this option makes the call fail, which leads to the fallback below, as does
    // forceFallback.
    if (!forceFallback && ::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0 &&
        pidfd >= 0) {
        peer.pidfd.reset(pidfd);
        return qox::success();
    }
    // The pid may already belong to a new process, so this pidfd is only a candidate. It is kept
    // if that process holds the peer's socket and, checked last with signal 0, is still alive:
    // then the pid meant the same process throughout the /proc lookup. On failure peer.pidfd stays
    // as it was.
    UniqueFd pinned(static_cast<int>(::syscall(SYS_pidfd_open, peer.pid, 0)));
    if (!pinned.valid()) return ioError("pidfd_open");
    auto inode = unixPeerInode(fd);
    if (!inode) return inode.error();
    // Looked at after pinning: while the pidfd's process lives, the pid names it.
    if (!processHoldsSocket(peer.pid, inode.value()) ||
        ::syscall(SYS_pidfd_send_signal, pinned.get(), 0, nullptr, 0) != 0) {
        return xpcError(kXpcErrorIo, "the process with the peer's pid does not hold its socket");
    }
    peer.pidfd = std::move(pinned);
    return qox::success();
}

qox::Status sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that would end the
        // process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE || errno == ECONNRESET) {
                return xpcError(kXpcErrorClosed, "peer closed the connection");
            }
            return ioError("send");
        }
        // send may take only part: if 60 of 100 bytes go out, the next round sends 40 from offset
        // 60. An error can therefore leave a frame half sent.
        sent += static_cast<std::size_t>(n);
    }
    return qox::success();
}

qox::Status sendFrame(int fd, const nlohmann::json& object) {
    // Encoding fails before anything is written, so a refused message leaves the stream at a frame
    // boundary.
    auto frame = encodeFrame(object);
    if (!frame) return frame.error();
    return sendAll(fd, frame.value());
}

qox::Result<bool> waitReadable(int fd, std::chrono::milliseconds timeout) {
    pollfd entry{fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&entry, 1, static_cast<int>(timeout.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ioError("poll");
        // False means the time ran out. True can also mean a hang-up or socket error, which poll
        // reports unasked, so the next read may bring no data.
        return n > 0;
    }
}

}  // namespace qox::platform::xpc
