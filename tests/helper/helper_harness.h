#pragma once

#include "signing/throwaway_pki.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qox::helper::test {

// A unique folder under the system temp folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A child process with its stdin and stdout on pipes (stderr inherited).
class TestProcess {
  public:
    TestProcess(const std::string& path, const std::vector<std::string>& arguments,
                bool mergeStderr = false);
    ~TestProcess();  // kills the process if it still runs
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    void writeLine(const std::string& line);
    void closeStdin();
    // The next line of output, or nothing when the time-out passes or output ends.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Output lines until one contains the text (that one included); empty optional if none.
    std::optional<std::vector<std::string>> readUntil(const std::string& text,
                                                      std::chrono::milliseconds timeout);
    // The exit status once the process has ended within the time-out.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }  // everything read so far

  private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
    std::string output_;
    std::optional<int> exitStatus_;
};

// A running helper_peer in client mode, driven line by line.
class PeerClient {
  public:
    PeerClient(const std::string& peerExecutable, const std::string& socketPath);
    // The same, started through another program (e.g. "ip netns exec NS peer client SOCKET").
    PeerClient(const std::string& program, const std::vector<std::string>& arguments);
    // Sends a request line and collects the log lines and the final reply (or closed).
    struct Outcome {
        std::vector<std::string> logs;
        std::optional<nlohmann::json> reply;  // nothing: the connection was closed
    };
    Outcome call(const nlohmann::json& line);
    // Log lines that arrive without a request of ours, until the text is seen.
    std::vector<std::string> logsUntil(const std::string& text);
    void sendRaw(const std::string& line) { process_.writeLine(line); }
    bool waitClosed();
    void quit() { process_.closeStdin(); }
    TestProcess& process() { return process_; }

  private:
    TestProcess process_;
};

// Copies an executable into dir and signs the copy (nothing signed when identity is null).
std::string copyExecutable(const std::string& source, const std::string& dir,
                           const std::string& name);
void signCopy(const std::string& executable, const signing::SigningIdentity& identity);
// A signed copy of the daemon in dir ("helpertool"), with the verifier it runs beside it.
std::string copySignedHelper(const std::string& dir, const signing::SigningIdentity& identity);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

inline constexpr std::chrono::seconds kWait{20};

}  // namespace qox::helper::test
