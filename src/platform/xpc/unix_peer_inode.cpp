/*
 * Finds the inode of the socket at the other end of a connected Unix socket by asking the kernel
 * over a sock_diag netlink socket. The request names our own socket by inode, and the answer
 * carries the peer's inode as an attribute. The peer check in pinPeerProcess compares that number
 * with the sockets a process holds.
 */
#include "platform/xpc/frame_codec.h"
#include "platform/xpc/unix_socket.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace qox::platform::xpc {

namespace {

// Reads errno, so it must be called straight after the failing call.
qox::Error diagError(const std::string& what) {
    return xpcError(kXpcErrorIo, what + ": " + std::strerror(errno));
}

}  // namespace

qox::Result<ino_t> unixPeerInode(int fd) {
    struct stat own {};
    if (::fstat(fd, &own) != 0) return diagError("fstat");
    UniqueFd netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!netlink.valid()) return diagError("sock_diag socket");
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } query{};
    query.header.nlmsg_len = sizeof(query);
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_UNIX;
    // Every state bit is set, so the socket's state does not filter it out.
    query.request.udiag_states = ~0U;
    query.request.udiag_ino = static_cast<__u32>(own.st_ino);
    query.request.udiag_show = UDIAG_SHOW_PEER;
    query.request.udiag_cookie[0] = ~0U;  // no cookie: look the socket up by inode alone
    query.request.udiag_cookie[1] = ~0U;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.get(), &query, sizeof(query), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof(kernel)) != static_cast<ssize_t>(sizeof(query))) {
        return diagError("sock_diag request");
    }
    alignas(nlmsghdr) char reply[8192];
    const ssize_t n = ::recv(netlink.get(), reply, sizeof(reply), 0);
    if (n < 0) return diagError("sock_diag reply");
    auto* header = reinterpret_cast<nlmsghdr*>(reply);
    // A refusal comes back as a netlink error message, whose type differs; errno says nothing
    // about it, hence the fixed text.
    if (!NLMSG_OK(header, static_cast<unsigned>(n)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY) {
        return xpcError(kXpcErrorIo, "sock_diag gave no answer for the socket");
    }
    auto* message = static_cast<unix_diag_msg*>(NLMSG_DATA(header));
    // What remains after both headers is attributes: a 40-byte message less 32 for the headers
    // leaves 8, one attribute with a 4-byte inode.
    int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(*message)));
    for (auto* attribute = reinterpret_cast<rtattr*>(message + 1); RTA_OK(attribute, left);
         attribute = RTA_NEXT(attribute, left)) {
        if (attribute->rta_type == UNIX_DIAG_PEER &&
            RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t)) {
            std::uint32_t peer = 0;
            std::memcpy(&peer, RTA_DATA(attribute), sizeof(peer));
            return static_cast<ino_t>(peer);
        }
    }
    // Reached when the answer holds no peer attribute, as for a socket that is not connected.
    return xpcError(kXpcErrorIo, "the socket has no peer");
}

}  // namespace qox::platform::xpc
