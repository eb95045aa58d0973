#pragma once

#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>
#include <chrono>
#include <string>

namespace qox::platform::xpc {

// Owns one file descriptor.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Who is at the other end of a connected Unix socket, as the kernel recorded it at connect().
// pidfd, once pinPeerProcess() has set it, refers to that very process (it cannot be confused
// with a later one that reuses the pid).
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    UniqueFd pidfd;
};

// With passCredentials, every byte sent carries the sender's kernel-checked pid and uid from the
// first one on, whatever the listener was set to when we connected.
qox::Result<UniqueFd> connectUnixSocket(const std::string& path, bool passCredentials = false);

// Binds and listens at path (a stale socket file there is replaced) with the given mode.
qox::Result<UniqueFd> listenUnixSocket(const std::string& path, unsigned mode);

// True when fd is a listening Unix stream socket (as systemd hands over).
bool isListeningUnixStreamSocket(int fd);

// The peer's pid, uid and gid (no pidfd yet: see pinPeerProcess).
qox::Result<PeerCredentials> peerCredentials(int fd);

// Sets peer.pidfd to the process at the other end of the connection. With SO_PEERPIDFD (Linux
// 6.5) the kernel names it. Otherwise (or when forced) pidfd_open(pid) pins whatever process
// has that pid now, which after the client's exit may be another one; so the pinned process
// must hold the client end of this very connection (its descriptor table shows that socket's
// inode), else it fails.
qox::Status pinPeerProcess(int fd, PeerCredentials& peer, bool forceFallback);

// The inode of the socket at the other end of a connected Unix socket (sock_diag).
qox::Result<ino_t> unixPeerInode(int fd);

// Sends a whole buffer; never raises SIGPIPE.
qox::Status sendAll(int fd, const std::string& bytes);

// Encodes and sends one frame.
qox::Status sendFrame(int fd, const nlohmann::json& object);

// Waits until fd is readable; false on time-out. A negative time-out waits for ever.
qox::Result<bool> waitReadable(int fd, std::chrono::milliseconds timeout);

}  // namespace qox::platform::xpc
