/*
 * Decides from the text alone, with no name lookup, whether a host string means this machine.
 */
#include "platform/loopback_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <string>

namespace qox::platform {

bool isLoopbackHost(std::string_view hostAndPort) {
    std::string_view host = hostAndPort;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        // For "[::1]:8080" close is 4, so three characters from index 1 give "::1".
        const std::string literal(host.substr(1, close - 1));
        in6_addr v6{};
        return ::inet_pton(AF_INET6, literal.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    // "localhost:80" becomes "localhost"; a bare "::1" is cut to nothing and so is not loopback.
    if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    const std::string name(host);
    if (::strcasecmp(name.c_str(), "localhost") == 0) {
        return true;
    }
    // inet_pton takes only the strict dotted quad, so no "127.1" or octal tricks either.
    in_addr v4{};
    return ::inet_pton(AF_INET, name.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace qox::platform
