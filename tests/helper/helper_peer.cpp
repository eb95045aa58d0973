// A separate process for the helper tests, because the daemon checks the signature of the
// executable at the other end of each connection, and tests need processes in namespaces.
//   helper_peer client SOCKET [--map FILE] [--handoff] [--wait MS]
//                                  stdin lines: a JSON array (a command), {"blob": "text"}
//                                  (raw arguments), {"frame": "body"} (a raw frame),
//                                  {"exec": PROGRAM} (PROGRAM resume FD on this socket),
//                                  {"pipeline": N} (N requests, nothing read until the next
//                                  line, then all to the end), {"halfclose": [...]} (the
//                                  command, then the sending side shut, then all read to the
//                                  end), "oversize" or "garbage";
//                                  stdout lines: {"reply": [...]}, {"log": "...", "method":
//                                  "..."}, {"closed": true}. Turning hostile once served:
//                                  {"anonexec": 1} maps anonymous executable memory,
//                                  {"traced": 1} gets a tracer (a child that seizes it),
//                                  {"forkcall": [...]} has a forked child send that command on
//                                  this socket; each answers {"did": NAME}.
//                                  --map maps FILE executable first;
//                                  --handoff gives the connection to a child and waits;
//                                  --wait: how long a call waits for its reply (20 s).
//   helper_peer resume FD          the client loop on an inherited connection
//   helper_peer flood SOCKET N     connects and drops N times
//   helper_peer hold SOCKET N      holds N connections with unfinished frames
//   Any mode followed by --uid UID runs as that user.
//   helper_peer serve ADDR PORT... accepts TCP connections on each address until stdin ends
//   helper_peer probe ADDR PORT    exits 0 when a TCP connection succeeds, else 1
//   helper_peer wait               waits until stdin ends (a process to check)
//   helper_peer steal PID          turns on PID's socket from a new user and pid namespace
//   helper_peer activate SOCKET PROGRAM ARGS...  socket activation, credentials passed
// Started as "qox-codesign-verify" it prints what it was given, {"args", "fds" (descriptor ->
// what it names), "environment"}, and exits 1 (the verifier's "not the same chain").
// Started under another name (a symlink "pfctl", "launchctl", ...) it is a fake tool: it
// appends {"tool","args","pid"} (and "loaded": the text of the file after "-f") to
// $QOX_FAKE_TOOL_DIR/calls.jsonl, waits "sleepMs", prints the "stdout" and exits with the
// "status" that $QOX_FAKE_TOOL_DIR/fake.json gives for "<tool> <args...>", or never ends when
// that entry has "hang": true (or "hangWhenLoading": a text in the file it loads).
#include "platform/xpc/frame_codec.h"
#include "platform/xpc/unix_socket.h"
#include "platform/xpc/xpc_client.h"
#include "platform/xpc/xpc_message.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    json call{{"tool", tool}, {"args", args}, {"pid", ::getpid()}};
    {
        // What a load reads, as it reads it.
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "-f") {
                std::ifstream loaded(args[i + 1]);
                call["loaded"] = std::string(std::istreambuf_iterator<char>(loaded), {});
            }
        }
        std::ofstream calls(std::string(dir) + "/calls.jsonl", std::ios::app);
        calls << call.dump() << "\n";
    }
    std::string key = tool;
    for (const auto& a : args) key += " " + a;
    std::ifstream configFile(std::string(dir) + "/fake.json");
    json config = json::parse(configFile, nullptr, false);
    if (config.is_object() && config.contains(key)) {
        const auto& entry = config[key];
        const std::string loaded = call.value("loaded", std::string());
        const std::string marker = entry.value("hangWhenLoading", std::string());
        if (entry.value("hang", false) ||
            (!marker.empty() && loaded.find(marker) != std::string::npos)) {
            for (;;) ::pause();
        }
        ::usleep(static_cast<useconds_t>(entry.value("sleepMs", 0)) * 1000);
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

// Runs the line protocol on a connection until stdin ends or the helper closes it.
int clientLoop(xpc::XpcClient& c, std::chrono::milliseconds wait = std::chrono::seconds(20)) {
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
        if (command.is_object() && command.contains("frame")) {  // a raw frame body
            const auto body = command["frame"].get<std::string>();
            const auto n = static_cast<std::uint32_t>(body.size());
            const std::string header{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                     static_cast<char>(n >> 8), static_cast<char>(n)};
            (void)xpc::sendAll(c.fd(), header + body);
            continue;
        }
        if (command.is_object() && command.contains("exec")) {  // another program, same socket
            ::fcntl(c.fd(), F_SETFD, 0);
            const std::string program = command["exec"].get<std::string>();
            const std::string fd = std::to_string(c.fd());
            ::execl(program.c_str(), program.c_str(), "resume", fd.c_str(), nullptr);
            return 126;
        }
        if (command.is_object() && command.contains("anonexec")) {
            void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            emit({{"did", page == MAP_FAILED ? "failed" : "anonexec"}});
            continue;
        }
        if (command.is_object() && command.contains("traced")) {
            ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
            int ready[2];
            if (::pipe(ready) != 0) return 1;
            const pid_t parent = ::getpid();
            if (::fork() == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                const char done = ::ptrace(PTRACE_SEIZE, parent, nullptr, nullptr) == 0 ? 'y' : 'n';
                (void)!::write(ready[1], &done, 1);
                for (;;) ::pause();
            }
            char done = 'n';
            (void)!::read(ready[0], &done, 1);
            emit({{"did", done == 'y' ? "traced" : "failed"}});
            continue;
        }
        if (command.is_object() && command.contains("forkcall")) {  // a child, same socket
            std::vector<std::string> texts;
            for (const auto& text : command["forkcall"]) texts.push_back(text.get<std::string>());
            const auto frame = xpc::encodeFrame(xpc::encodeMessage(xpc::Request{
                                                    7, std::string(xpc::kConnectWithPathsMethod),
                                                    "", xpc::encodeArguments(texts)}))
                                   .value();
            const pid_t child = ::fork();
            if (child == 0) ::_exit(xpc::sendAll(c.fd(), frame) ? 0 : 1);
            int status = 0;
            ::waitpid(child, &status, 0);
            emit({{"did", "forkcall"}});
            continue;
        }
        if (command.is_object() && command.contains("halfclose")) {  // sends, shuts, reads
            std::vector<std::string> texts;
            for (const auto& text : command["halfclose"]) texts.push_back(text.get<std::string>());
            const auto frame = xpc::encodeFrame(xpc::encodeMessage(xpc::Request{
                                                    1, std::string(xpc::kConnectWithPathsMethod),
                                                    "", xpc::encodeArguments(texts)}))
                                   .value();
            if (!xpc::sendAll(c.fd(), frame) || ::shutdown(c.fd(), SHUT_WR) != 0) return 1;
            xpc::FrameDecoder decoder;
            char chunk[16 * 1024];
            for (ssize_t n; (n = ::recv(c.fd(), chunk, sizeof(chunk), 0)) > 0;) {
                if (!decoder.append(std::string_view(chunk, static_cast<std::size_t>(n)))) break;
                for (auto body = decoder.next(); body && body.value(); body = decoder.next()) {
                    auto message = xpc::decodeMessage(*body.value());
                    if (!message) continue;
                    if (auto* log = std::get_if<xpc::LogMessage>(&message.value())) {
                        emit({{"log", log->text}, {"method", log->method}});
                    } else if (auto* reply = std::get_if<xpc::Reply>(&message.value())) {
                        emit({{"reply", reply->reply}});
                    }
                }
            }
            emit({{"closed", true}});
            return 0;
        }
        if (command.is_object() && command.contains("pipeline")) {  // requests, never read
            const auto frame = xpc::encodeFrame(xpc::encodeMessage(xpc::Request{
                                                    1, std::string(xpc::kConnectWithPathsMethod),
                                                    "", xpc::encodeArguments({"getVersion"})}))
                                   .value();
            // Until the helper stops taking them (a send waits a second in vain) or closes.
            const timeval second{1, 0};
            ::setsockopt(c.fd(), SOL_SOCKET, SO_SNDTIMEO, &second, sizeof(second));
            int sent = 0;
            for (int i = 0; i < command["pipeline"].get<int>(); ++i) {
                if (!xpc::sendAll(c.fd(), frame)) break;
                ++sent;
            }
            emit({{"sent", sent}});
            // Reads nothing until told to, then reads to the end.
            std::getline(std::cin, line);
            char sink[65536];
            while (::recv(c.fd(), sink, sizeof(sink), 0) > 0) {
            }
            emit({{"closed", true}});
            return 0;
        }
        const std::string arguments =
            command.is_object() ? command["blob"].get<std::string>() : command.dump();
        auto reply = c.call(std::string(), arguments, wait);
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

// client SOCKET [--map FILE] [--handoff] [--wait MS]
int client(const std::vector<std::string>& args) {
    const std::string& socketPath = args[0];
    bool handoff = false;
    std::chrono::milliseconds wait = std::chrono::seconds(20);
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--handoff") {
            handoff = true;
        } else if (args[i] == "--wait" && i + 1 < args.size()) {
            wait = std::chrono::milliseconds(std::stol(args[++i]));
        } else if (args[i] == "--map" && i + 1 < args.size()) {
            // Code from this file is mapped executable, as a loaded library would be.
            const int fd = ::open(args[++i].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 ||
                ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0) == MAP_FAILED) {
                std::perror("map");
                return 1;
            }
        }
    }
    auto connected = xpc::XpcClient::connect(socketPath);
    if (!connected) {
        emit({{"closed", true}});
        return 0;
    }
    if (handoff) {
        // The connecting process stays alive but gives its end to a child: the pid the helper
        // sees then names a process that does not hold the socket.
        const pid_t child = ::fork();
        if (child > 0) {
            connected.value().reset();
            emit({{"handedOff", true}});
            int status = 0;
            ::waitpid(child, &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        }
    }
    return clientLoop(*connected.value(), wait);
}

// resume FD: the client loop on a connection an earlier program in this process opened.
int resume(const std::string& fd) {
    auto c = xpc::XpcClient::adopt(xpc::UniqueFd(std::stoi(fd)));
    emit({{"resumed", true}});  // lines sent before this were lost with the old program
    return clientLoop(*c);
}

// As another user when --uid is given (the helper tests run as root).
bool becomeUser(std::vector<std::string>& args) {
    if (args.size() < 2 || args[args.size() - 2] != "--uid") return true;
    const auto uid = static_cast<uid_t>(std::stoul(args.back()));
    args.resize(args.size() - 2);
    return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
}

// flood SOCKET COUNT: connects and drops at once, COUNT times.
int flood(const std::string& socketPath, int count) {
    for (int i = 0; i < count; ++i) {
        auto fd = xpc::connectUnixSocket(socketPath);
        (void)fd;
    }
    emit({{"done", true}});
    return 0;
}

// hold SOCKET COUNT: opens COUNT connections, each with a frame begun but never finished;
// on each stdin line prints how many the helper has not closed yet.
int hold(const std::string& socketPath, int count) {
    std::vector<xpc::UniqueFd> held;
    for (int i = 0; i < count; ++i) {
        auto fd = xpc::connectUnixSocket(socketPath);
        if (!fd) continue;
        (void)xpc::sendAll(fd.value().get(), std::string("\0\3\0\0{\"type\":", 12));
        held.push_back(std::move(fd).value());
    }
    emit({{"connected", held.size()}});
    for (std::string line; std::getline(std::cin, line);) {
        int open = 0;
        for (const auto& fd : held) {
            pollfd entry{fd.get(), POLLRDHUP, 0};
            if (::poll(&entry, 1, 0) == 0) ++open;
        }
        emit({{"open", open}});
    }
    return 0;
}

// Maps the caller's user to root in the user namespace it has just made (as unshare -r does).
bool mapSelfToRoot(uid_t uid, gid_t gid) {
    const std::pair<const char*, std::string> files[] = {
        {"/proc/self/setgroups", "deny"},
        {"/proc/self/uid_map", "0 " + std::to_string(uid) + " 1"},
        {"/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"}};
    for (const auto& [path, text] : files) {
        std::ofstream file(path);
        if (!(file << text).flush()) return false;
    }
    return true;
}

// steal PID: the client's user turning on it. Takes PID's socket (pidfd_getfd), stops PID and,
// from inside a new user and pid namespace, sends a request whose SCM_CREDENTIALS name PID,
// then the same request plainly; prints what the kernel said to each and when the helper closes.
int steal(pid_t client) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, client, 0));
    int target = -1;
    const std::string dir = "/proc/" + std::to_string(client) + "/fd";
    if (DIR* entries = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(entries)) {
            char link[64] = {};
            if (::readlink((dir + "/" + entry->d_name).c_str(), link, sizeof(link) - 1) > 0 &&
                std::string(link).rfind("socket:", 0) == 0) {
                target = std::atoi(entry->d_name);
            }
        }
        ::closedir(entries);
    }
    const int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, target, 0));
    if (fd < 0) return 1;
    ::kill(client, SIGSTOP);
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0 || !mapSelfToRoot(uid, gid)) return 1;
    const pid_t inside = ::fork();  // the first process of the new pid namespace
    if (inside == 0) {
        const auto frame = xpc::encodeFrame(xpc::encodeMessage(xpc::Request{
                                                9, std::string(xpc::kConnectWithPathsMethod), "",
                                                xpc::encodeArguments({"disableFirewall"})}))
                               .value();
        ucred named{client, 0, 0};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(named))] = {};
        iovec data{const_cast<char*>(frame.data()), frame.size()};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_CREDENTIALS;
        header->cmsg_len = CMSG_LEN(sizeof(named));
        std::memcpy(CMSG_DATA(header), &named, sizeof(named));
        const bool sent = ::sendmsg(fd, &message, MSG_NOSIGNAL) >= 0;
        emit({{"named", sent ? std::string("sent") : std::string(std::strerror(errno))}});
        emit({{"plain", xpc::sendAll(fd, frame).ok()}});
        char sink[4096];
        while (::recv(fd, sink, sizeof(sink), 0) > 0) {
        }
        emit({{"closed", true}});
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(inside, &status, 0);
    ::kill(client, SIGCONT);
    return 0;
}

// activate SOCKET PROGRAM ARGS...: what the helper's socket unit has systemd do: listens with
// credentials passed (PassCredentials=yes), waits for the first connection, then runs PROGRAM
// in its place with the listener as descriptor 3 (LISTEN_FDS=1, LISTEN_PID).
int activate(const std::vector<std::string>& args) {
    auto listener = xpc::listenUnixSocket(args[0], 0666);
    const int one = 1;
    if (!listener ||
        ::setsockopt(listener.value().get(), SOL_SOCKET, SO_PASSCRED, &one, sizeof(one)) != 0) {
        return 1;
    }
    emit({{"listening", true}});
    pollfd entry{listener.value().get(), POLLIN, 0};
    while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
    constexpr int kPassedFd = 3;
    if (listener.value().get() == kPassedFd) {
        ::fcntl(kPassedFd, F_SETFD, 0);
    } else if (::dup2(listener.value().get(), kPassedFd) != kPassedFd) {
        return 1;
    }
    ::setenv("LISTEN_FDS", "1", 1);
    ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
    std::vector<char*> argv;
    for (std::size_t i = 1; i < args.size(); ++i)
        argv.push_back(const_cast<char*>(args[i].c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    return 126;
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
    if (!becomeUser(args)) {
        std::perror("setuid");
        return 1;
    }
    if (args.size() >= 2 && args[0] == "client") return client({args.begin() + 1, args.end()});
    if (args.size() == 2 && args[0] == "resume") return resume(args[1]);
    if (args.size() == 3 && args[0] == "flood") return flood(args[1], std::stoi(args[2]));
    if (args.size() == 3 && args[0] == "hold") return hold(args[1], std::stoi(args[2]));
    if (args.size() >= 3 && args[0] == "serve") return serve({args.begin() + 1, args.end()});
    if (args.size() >= 3 && args[0] == "activate") return activate({args.begin() + 1, args.end()});
    if (args.size() == 3 && args[0] == "probe") return probe(args[1], args[2]);
    if (args.size() == 2 && args[0] == "steal") return steal(std::stoi(args[1]));
    if (args.size() == 1 && args[0] == "wait") {
        std::string ignored;
        while (std::getline(std::cin, ignored)) {
        }
        return 0;
    }
    std::fprintf(stderr, "helper_peer: unknown mode\n");
    return 64;
}
