/*
 * Gives the helper tests real child processes to talk to, plus the scratch folders, signed
 * executables and small files they run on. TestProcess is the base: it spawns a program with pipes
 * on stdin and stdout, and its read calls share one buffer, so a line taken by one call is gone
 * for the next. PeerClient sits on top, writing one JSON request per line and sorting the JSON
 * lines that come back into logs and a reply. Waits are bounded, so a silent child ends in an
 * empty result instead of a hang.
 */
#include "helper_harness.h"

#include "helper/codesign_verifier.h"
#include "signing/cms_signer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace qox::helper::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
    // afterwards holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "qox-helper-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

TestProcess::TestProcess(const std::string& path, const std::vector<std::string>& arguments,
                         bool mergeStderr) {
    int in[2];
    int out[2];
    // Close-on-exec keeps the raw pipe ends out of children; dup2 clears the flag on the copies
    // they need. A child that inherited the write end of its own stdin would never see it end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> storage{path};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    // The pointers go into storage's strings, so they are taken only once storage has stopped
    // growing.
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (mergeStderr) posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    const int rc = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    // The child's ends are closed here next: while this process held out[1], reading stdout_ could
    // never reach end of output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start " + path);
    // A pidfd polls readable once the process ends, which lets waitExit wait with a time-out.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

TestProcess::~TestProcess() {
    // A stored status means the child is already reaped and its pid may belong to another process,
    // so it must not be signalled.
    if (!exitStatus_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (stdin_ >= 0) ::close(stdin_);
    ::close(stdout_);
    if (pidfd_ >= 0) ::close(pidfd_);
}

void TestProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    // With SIGPIPE ignored during the write, a child that has already gone makes write fail
    // instead of killing the test program.
    const struct sigaction ignore { {SIG_IGN}, {}, 0, nullptr };
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &ignore, &previous);
    (void)::write(stdin_, text.data(), text.size());
    ::sigaction(SIGPIPE, &previous, nullptr);
}

void TestProcess::closeStdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
}

std::optional<std::string> TestProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered lines come first, even with a zero time-out. If one read brings "ab\ncd", this
        // call returns "ab" and "cd" waits for its newline.
        const auto newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd entry{stdout_, POLLIN, 0};
        // A time-out or an interrupted poll goes round again, and the deadline check above decides
        // whether to stop.
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(stdout_, chunk, sizeof(chunk));
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        // buffer_ loses each line as it is handed out; output_ keeps the full text for output().
        output_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::vector<std::string>> TestProcess::readUntil(const std::string& text,
                                                               std::chrono::milliseconds timeout) {
    // One deadline covers all the lines, so steady output without the text cannot extend the wait.
    const auto deadline = Clock::now() + timeout;
    std::vector<std::string> lines;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        auto line = readLine(std::max(left, std::chrono::milliseconds(0)));
        if (!line) return std::nullopt;
        lines.push_back(*line);
        if (line->find(text) != std::string::npos) return lines;
    }
}

std::optional<int> TestProcess::waitExit(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so later calls return the stored status.
    if (exitStatus_) return exitStatus_;
    pollfd entry{pidfd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Death by signal is reported as a shell does: SIGKILL, 9, gives 137.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Keep what the process printed before it ended, up to the end of its output.
    char chunk[4096];
    pollfd out{stdout_, POLLIN, 0};
    // Each poll gets the whole time-out again. The loop also ends when nothing arrives in that
    // time, as when a grandchild still holds the pipe open.
    while (::poll(&out, 1, static_cast<int>(timeout.count())) > 0) {
        const ssize_t n = ::read(stdout_, chunk, sizeof(chunk));
        if (n <= 0) break;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        output_.append(chunk, static_cast<std::size_t>(n));
    }
    return exitStatus_;
}

PeerClient::PeerClient(const std::string& peerExecutable, const std::string& socketPath)
    : process_(peerExecutable, {"client", socketPath}) {}

PeerClient::PeerClient(const std::string& program, const std::vector<std::string>& arguments)
    : process_(program, arguments) {}

PeerClient::Outcome PeerClient::call(const nlohmann::json& line) {
    process_.writeLine(line.dump());
    Outcome outcome;
    for (;;) {
        auto text = process_.readLine(kWait);
        if (!text) {
            // This marks the test failed without throwing, so the caller still gets the logs
            // collected so far.
            ADD_FAILURE() << "no answer from the client process";
            return outcome;
        }
        const auto event = nlohmann::json::parse(*text);
        if (event.contains("log")) {
            outcome.logs.push_back(event["log"].get<std::string>());
        } else if (event.contains("reply")) {
            outcome.reply = event["reply"];
            return outcome;
        } else {
            return outcome;  // closed or timed out
        }
    }
}

std::vector<std::string> PeerClient::logsUntil(const std::string& text) {
    std::vector<std::string> logs;
    for (;;) {
        // The wait applies to each line, not to the whole search.
        auto line = process_.readLine(kWait);
        if (!line) {
            ADD_FAILURE() << "log \"" << text << "\" never arrived";
            return logs;
        }
        const auto event = nlohmann::json::parse(*line);
        if (!event.contains("log")) continue;
        logs.push_back(event["log"].get<std::string>());
        // The whole message must equal the text, unlike readUntil, which accepts it anywhere in a
        // line.
        if (logs.back() == text) return logs;
    }
}

bool PeerClient::waitClosed() {
    // The quotes are part of the search, so a longer log message that merely contains the word
    // does not match.
    return process_.readUntil("\"closed\"", kWait).has_value();
}

std::string copyExecutable(const std::string& source, const std::string& dir,
                           const std::string& name) {
    const std::string target = dir + "/" + name;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    // Adding keeps the other mode bits: a 0555 source gives a 0755 copy.
    fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
    return target;
}

void signCopy(const std::string& executable, const signing::SigningIdentity& identity) {
    auto result = signing::signExecutable(executable, identity.keyPem, identity.chainPem,
                                          executable + ".sig");
    if (!result) throw std::runtime_error(result.error().localizedDescription);
}

std::string copySignedHelper(const std::string& dir, const signing::SigningIdentity& identity) {
    const auto helper = copyExecutable(QOX_HELPER_EXE, dir, "helpertool");
    signCopy(helper, identity);
    // Only the helper is signed; the verifier is copied as it is.
    copyExecutable(QOX_VERIFIER_EXE, dir, kCodesignVerifierName);
    return helper;
}

// A file that cannot be opened reads as an empty string, so a call log not yet written looks like
// one without calls.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    // Old content is replaced, and the stream closes on return, so a process that reads the file
    // afterwards finds the new text.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

}  // namespace qox::helper::test
