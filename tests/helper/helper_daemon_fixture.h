#pragma once

// The daemon as it runs: a signed copy of its executable over its socket, with fake pfctl and
// launchctl that record their arguments, the real grep, and signed client processes.
#include "helper_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qox::helper::test {

// Reads a process's output in the background, so that the daemon's log lines during a flood
// never fill its pipe; the process is not read otherwise while this lives.
class OutputDrain {
  public:
    explicit OutputDrain(TestProcess& process)
        : thread_([this, &process] {
              while (!stop_) (void)process.readLine(std::chrono::milliseconds(50));
          }) {}
    ~OutputDrain() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class HelperDaemonFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto identity = signing::issueSigningIdentity(
            signing::makeCertificateAuthority("Qox Test Root"), "Qox Test Signer");
        helperExe_ = copySignedHelper(dir_.path(), identity);
        peerExe_ = copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_peer");
        signCopy(peerExe_, identity);
        foreignPeerExe_ = copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_peer_foreign");
        signCopy(foreignPeerExe_,
                 signing::issueSigningIdentity(signing::makeCertificateAuthority("Other Root"),
                                               "Other Signer"));
        for (const char* tool : {"pfctl", "launchctl"}) {
            std::filesystem::create_symlink(QOX_PEER_EXE, dir_.file(tool));
        }
        std::filesystem::create_directory(dir_.file("anchors"));
        // Each test runs in its own process: the daemon and its fake tools inherit this.
        ::setenv("QOX_FAKE_TOOL_DIR", dir_.path().c_str(), 1);
        socket_ = dir_.file("helper.sock");
        startHelper();
    }

    // (Re)starts the daemon with the base config and these keys over it.
    void startHelper(const nlohmann::json& extra = nlohmann::json::object()) {
        helper_.reset();
        nlohmann::json config = {{"pfctl", dir_.file("pfctl")},
                                 {"launchctl", dir_.file("launchctl")},
                                 {"anchorDirectory", dir_.file("anchors")},
                                 {"toolTimeoutMs", 5000}};
        config.update(extra);
        writeFile(dir_.file("helper.json"), config.dump());
        helper_ = std::make_unique<TestProcess>(
            helperExe_,
            std::vector<std::string>{"--config", dir_.file("helper.json"), "--listen", socket_});
        ASSERT_TRUE(helper_->readUntil("@Helper run", kWait));
    }

    // The pid of the first fake tool run with these arguments, once it has started.
    pid_t toolPid(const std::vector<std::string>& argv) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            std::istringstream lines(readFile(dir_.file("calls.jsonl")));
            for (std::string line; std::getline(lines, line);) {
                auto call = nlohmann::json::parse(line);
                std::vector<std::string> seen{call["tool"].get<std::string>()};
                for (const auto& a : call["args"]) seen.push_back(a.get<std::string>());
                if (seen == argv) return call["pid"].get<pid_t>();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the tool never started";
        return -1;
    }

    std::unique_ptr<PeerClient> connect(const std::string& peer = {}) {
        return std::make_unique<PeerClient>(peer.empty() ? peerExe_ : peer, socket_);
    }

    // What the fake tools were called with since the last look.
    std::vector<std::vector<std::string>> takeCalls() {
        std::vector<std::vector<std::string>> calls;
        std::istringstream lines(readFile(dir_.file("calls.jsonl")));
        for (std::string line; std::getline(lines, line);) {
            auto call = nlohmann::json::parse(line);
            std::vector<std::string> argv{call["tool"].get<std::string>()};
            for (const auto& a : call["args"]) argv.push_back(a.get<std::string>());
            calls.push_back(argv);
        }
        std::filesystem::remove(dir_.file("calls.jsonl"));
        return calls;
    }

    std::string anchorFile() const {
        return dir_.file("anchors/com.iks.rules.com.qox.vpn.mac.helpertool");
    }

    // The fake tool's command line that loads the anchor file.
    std::string loadCommand() const { return "pfctl -Fa -f " + anchorFile() + " -e"; }

    // Lets the other users a test connects as reach the socket in the test's folder.
    void letOtherUsersIn() {
        std::filesystem::permissions(
            dir_.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
            std::filesystem::perm_options::add);
    }

    TempDir dir_;
    std::string helperExe_, peerExe_, foreignPeerExe_, socket_;
    std::unique_ptr<TestProcess> helper_;
};

}  // namespace qox::helper::test
