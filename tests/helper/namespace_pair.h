#pragma once

// Two network namespaces joined by a veth pair made inside them (never in the host's network),
// for the kill-switch tests: the client end at one address, the server end at several.
#include "helper/child_process.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

namespace qox::helper::test {

inline const std::string kIp = "/usr/sbin/ip";

// `args` run by `ip netns exec` inside the namespace `ns`.
inline std::vector<std::string> inNamespace(const std::string& ns, std::vector<std::string> args) {
    args.insert(args.begin(), {"netns", "exec", ns});
    return args;
}

struct NamespacePair {
    std::string client, server;
    std::vector<std::string> made;

    // Makes namespaces `prefix`a<pid> and `prefix`b<pid> and the veth pair `veth`a<pid> and
    // `veth`b<pid> with the addresses (/24) given. Skips the test where namespaces cannot be
    // made; the caller checks IsSkipped() and HasFatalFailure() after it.
    void make(const std::string& prefix, const std::string& veth, const std::string& clientAddress,
              const std::vector<std::string>& serverAddresses) {
        if (::geteuid() != 0 || !std::filesystem::exists(kIp) ||
            !std::filesystem::exists("/usr/sbin/nft")) {
            GTEST_SKIP() << "needs root, ip and nft to make network namespaces";
        }
        const std::string id = std::to_string(::getpid());
        client = prefix + "a" + id;
        server = prefix + "b" + id;
        if (runAndWait(kIp, {"netns", "add", client}) != 0) {
            GTEST_SKIP() << "network namespaces cannot be made here";
        }
        made.push_back(client);
        ASSERT_EQ(runAndWait(kIp, {"netns", "add", server}), 0);
        made.push_back(server);
        const std::string clientEnd = veth + "a" + id;
        const std::string serverEnd = veth + "b" + id;
        std::vector<std::vector<std::string>> setup = {
            {"-n", client, "link", "add", clientEnd, "type", "veth", "peer", "name", serverEnd,
             "netns", server},
            {"-n", client, "addr", "add", clientAddress + "/24", "dev", clientEnd},
        };
        for (const auto& address : serverAddresses) {
            setup.push_back({"-n", server, "addr", "add", address + "/24", "dev", serverEnd});
        }
        setup.push_back({"-n", client, "link", "set", "lo", "up"});
        setup.push_back({"-n", server, "link", "set", "lo", "up"});
        setup.push_back({"-n", client, "link", "set", clientEnd, "up"});
        setup.push_back({"-n", server, "link", "set", serverEnd, "up"});
        for (const auto& step : setup) ASSERT_EQ(runAndWait(kIp, step), 0) << step[3];
    }

    // Deletes what make() made; call after every process inside has ended.
    void remove() {
        for (const auto& name : made) runAndWait(kIp, {"netns", "del", name});
        made.clear();
    }
};

}  // namespace qox::helper::test
