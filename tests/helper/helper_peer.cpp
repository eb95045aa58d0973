// A separate process for the helper tests, because the daemon checks the signature of the
// executable at the other end of each connection, and tests need processes in namespaces.
//   helper_peer client SOCKET      stdin lines: a JSON array (a command), {"blob": "text"}
//                                  (raw arguments), "oversize" or "garbage"; stdout lines:
//                                  {"reply": [...]}, {"log": "...", "method": "..."},
//                                  {"closed": true}
//   helper_peer serve ADDR PORT... accepts TCP connections on each address until stdin ends
//   helper_peer probe ADDR PORT    exits 0 when a TCP connection succeeds, else 1
//   helper_peer wait               waits until stdin ends (a process to check)
// Started as "qox-codesign-verify" it prints what it was given, {"args", "fds" (descriptor ->
// what it names), "environment"}, and exits 1 (the verifier's "not the same chain").
// Started under another name (a symlink "pfctl", "launchctl", ...) it is a fake tool: it
// appends {"tool","args","pid"} to $QOX_FAKE_TOOL_DIR/calls.jsonl, prints the "stdout" and exits
// with the "status" that $QOX_FAKE_TOOL_DIR/fake.json gives for "<tool> <args...>", or never
// ends when that entry has "hang": true.
#include "platform/xpc/frame_codec.h"
#include "platform/xpc/unix_socket.h"
#include "platform/xpc/xpc_client.h"
#include "platform/xpc/xpc_message.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using nlohmann::json;
namespace xpc = qox::platform::xpc;

namespace {

void emit(const json& line) {
    std::cout << line.dump() << std::endl;
}

int fakeTool(const std::string& tool, const std::vector<std::string>& args) {
    const char* dir = std::getenv("QOX_FAKE_TOOL_DIR");
    if (!dir) return 126;
    {
        std::ofstream calls(std::string(dir) + "/calls.jsonl", std::ios::app);
        calls << json{{"tool", tool}, {"args", args}, {"pid", ::getpid()}}.dump() << "\n";
    }
    std::string key = tool;
    for (const auto& a : args) key += " " + a;
    std::ifstream configFile(std::string(dir) + "/fake.json");
    json config = json::parse(configFile, nullptr, false);
    if (config.is_object() && config.contains(key)) {
        const auto& entry = config[key];
        if (entry.value("hang", false)) {
            for (;;) ::pause();
        }
        if (entry.contains("stdout")) std::cout << entry["stdout"].get<std::string>();
        std::cout.flush();
        return entry.value("status", 0);
    }
    return 0;
}

int describeVerifierCall(const std::vector<std::string>& args, char** environment) {
    json fds = json::object();
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return 126;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(dir)) continue;
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof(target));
        fds[entry->d_name] = n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
    }
    ::closedir(dir);
    json variables = json::array();
    for (char** entry = environment; *entry; ++entry) variables.push_back(*entry);
    emit({{"args", args}, {"fds", fds}, {"environment", variables}});
    return 1;
}

int client(const std::string& socketPath) {
    auto connected = xpc::XpcClient::connect(socketPath);
    if (!connected) {
        emit({{"closed", true}});
        return 0;
    }
    auto& c = *connected.value();
    c.setLogHandler([](const std::string& method, const std::string& text) {
        emit({{"log", text}, {"method", method}});
    });
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {c.fd(), POLLIN, 0}};
        // Lines already buffered by cin do not make stdin readable again.
        if (std::cin.rdbuf()->in_avail() <= 0) ::poll(fds, 2, -1);
        if (fds[1].revents) {
            if (!c.pump(std::chrono::milliseconds(0))) {
                emit({{"closed", true}});
                return 0;
            }
            continue;
        }
        std::string line;
        if (!std::getline(std::cin, line)) return 0;  // closing stdin closes the connection
        if (line == "\"oversize\"") {
            const std::string header("\xff\xff\xff\xff", 4);
            (void)xpc::sendAll(c.fd(), header);
            continue;
        }
        if (line == "\"garbage\"") {
            (void)xpc::sendAll(c.fd(), std::string("\0\0\0\3{{{", 7));
            continue;
        }
        const json command = json::parse(line);
        const std::string arguments =
            command.is_object() ? command["blob"].get<std::string>() : command.dump();
        auto reply = c.call(std::string(), arguments, std::chrono::seconds(20));
        if (reply) {
            emit({{"reply", reply.value()}});
        } else if (reply.error().code == xpc::kXpcErrorTimedOut) {
            emit({{"timeout", true}});
        } else {
            emit({{"closed", true}});
            return 0;
        }
    }
}

int serve(const std::vector<std::string>& args) {
    std::vector<int> listeners;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(std::stoi(args[i + 1])));
        ::inet_pton(AF_INET, args[i].c_str(), &address.sin_addr);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd, 16) != 0) {
            std::perror("serve");
            return 1;
        }
        listeners.push_back(fd);
    }
    emit({{"ready", true}});
    for (;;) {
        std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
        for (int fd : listeners) fds.push_back({fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), -1);
        if (fds[0].revents) return 0;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents & POLLIN) {
                const int accepted = ::accept(fds[i].fd, nullptr, nullptr);
                if (accepted >= 0) ::close(accepted);
            }
        }
    }
}

int probe(const std::string& address, const std::string& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) == 0) return 0;
    if (errno != EINPROGRESS) return 1;  // a locally dropped packet fails at once (EPERM)
    pollfd entry{fd, POLLOUT, 0};
    if (::poll(&entry, 1, 5000) != 1) return 1;
    int error = 0;
    socklen_t length = sizeof(error);
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    return error == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    std::string self = argv[0];
    const std::string name = self.substr(self.find_last_of('/') + 1);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (name == "qox-codesign-verify") return describeVerifierCall(args, envp);
    if (name.rfind("helper_peer", 0) != 0) return fakeTool(name, args);
    if (args.size() == 2 && args[0] == "client") return client(args[1]);
    if (args.size() >= 3 && args[0] == "serve") return serve({args.begin() + 1, args.end()});
    if (args.size() == 3 && args[0] == "probe") return probe(args[1], args[2]);
    if (args.size() == 1 && args[0] == "wait") {
        std::string ignored;
        while (std::getline(std::cin, ignored)) {
        }
        return 0;
    }
    std::fprintf(stderr, "helper_peer: unknown mode\n");
    return 64;
}
