// qox-codesign-verify on its own (its exit statuses), and the daemon's side of it: a verifier
// that is missing or misbehaves refuses the client, and it gets nothing but what it needs.
#include "helper/codesign_verifier.h"
#include "helper/child_process.h"
#include "helper_harness.h"
#include "platform/xpc/unix_socket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace qox::helper {
namespace {

namespace fs = std::filesystem;
using platform::xpc::UniqueFd;
using test::TempDir;
using test::TestProcess;

// Close-on-exec keeps these descriptors out of a child unless they are listed in passedFds. A
// failed open is not reported here: the returned UniqueFd then holds -1.
UniqueFd openRead(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// Trailing newlines are dropped first, so "a\nbc\n" gives end = 3, start = 1 and the two
// characters "bc". Output that is empty or holds nothing but newlines gives an empty string, and
// output of a single line starts at 0.
std::string lastLine(const std::string& output) {
    auto end = output.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    const auto start = output.rfind('\n', end);
    return output.substr(start == std::string::npos ? 0 : start + 1,
                         end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST(CodesignVerifierTest, ExitStatusSaysWhetherTheClientCarriesTheHelpersChain) {
    TempDir dir;
    // The helper and "same" share this identity, while "foreign" gets a signer under a root of its
    // own. Its signature is therefore intact and differs in the chain alone, which is what
    // separates a mismatch from a failed check.
    const auto identity = signing::issueSigningIdentity(
        signing::makeCertificateAuthority("Qox Test Root"), "Qox Test Signer");
    const auto helper = test::copyExecutable(QOX_PEER_EXE, dir.path(), "helper_self");
    test::signCopy(helper, identity);
    const auto same = test::copyExecutable(QOX_PEER_EXE, dir.path(), "same");
    test::signCopy(same, identity);
    const auto foreign = test::copyExecutable(QOX_PEER_EXE, dir.path(), "foreign");
    test::signCopy(foreign, signing::issueSigningIdentity(
                                signing::makeCertificateAuthority("Other Root"), "Other Signer"));
    const auto unsignedCopy = test::copyExecutable(QOX_PEER_EXE, dir.path(), "unsigned");
    const auto tampered = test::copyExecutable(QOX_PEER_EXE, dir.path(), "tampered");
    test::signCopy(tampered, identity);
    // The temporary stream is destroyed at the end of this statement, so the extra bytes are on
    // disk before a row opens the file.
    std::ofstream(tampered, std::ios::app) << "appended after signing";

    struct Row {
        std::string name;
        // Order matters: the helper's executable comes first and the client's second, as in the
        // arguments.
        std::vector<std::string> passed;  // opened and passed as 3, 4, ...
        std::vector<std::string> arguments;
        int status;
        std::string reason;  // the last line; empty: not compared
    };
    // The rows change one thing at a time around the pair {helper, same}. A sound signature ends
    // in match or mismatch, a bad or absent one on either side in a failed check, and a wrong set
    // of descriptors or paths in the usage status.
    const std::vector<Row> rows = {
        {"same chain", {helper, same}, {helper, same}, kVerifierMatch, ""},
        {"other chain", {helper, foreign}, {helper, foreign}, kVerifierMismatch, ""},
        {"unsigned",
         {helper, unsignedCopy},
         {helper, unsignedCopy},
         kVerifierCheckFailed,
         "code object is not signed at all"},
        {"modified",
         {helper, tampered},
         {helper, tampered},
         kVerifierCheckFailed,
         "invalid signature (code or signature have been modified)"},
        // The bytes checked are those of the descriptor, whatever the path says.
        {"descriptor of another file",
         {helper, tampered},
         {helper, same},
         kVerifierCheckFailed,
         "invalid signature (code or signature have been modified)"},
        {"helper unsigned", {unsignedCopy, same}, {unsignedCopy, same}, kVerifierCheckFailed, ""},
        {"no descriptors", {}, {helper, same}, kVerifierUsage, ""},
        {"a directory as descriptor", {helper, dir.path()}, {helper, same}, kVerifierUsage, ""},
        {"one path", {helper, same}, {helper}, kVerifierUsage, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Owns the open files until the verifier has ended; passedFds holds bare numbers, which
        // stay valid when this vector grows and moves its elements.
        std::vector<UniqueFd> fds;
        SpawnOptions options;
        // Both options are set to an empty list, not left unset, so the row without descriptors
        // really asks for none to be passed.
        options.passedFds = std::vector<int>{};
        options.environment = std::vector<std::string>{};
        for (const auto& path : row.passed) {
            fds.push_back(openRead(path));
            options.passedFds->push_back(fds.back().get());
        }
        // A refusal is still a successful run: its exit status arrives in the value, and an error
        // here means that the verifier could not be run to its end. That stops the whole test,
        // while a wrong status lets the later rows go on.
        auto run = runCaptured(QOX_VERIFIER_EXE, row.arguments, options, test::kWait, 4096);
        ASSERT_TRUE(run) << run.error().localizedDescription;
        EXPECT_EQ(run.value().status, row.status) << run.value().output;
        if (!row.reason.empty()) {
            EXPECT_EQ(lastLine(run.value().output), row.reason);
        }
    }
}

// Sets a live client process against a verifier that the test supplies, so that the daemon's side
// is tried without real signatures.
class CodesignVerifierFailureTest : public ::testing::Test {
  protected:
    // The pidfd is opened in the body because it needs the pid of a client that has already
    // started.
    CodesignVerifierFailureTest() : client_(QOX_PEER_EXE, {"wait"}) {
        pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, client_.pid(), 0)));
    }

    // The execute permission and the "#!" line let the file be started directly by its path:
    // script("seven", "exit 7") gives a program that ends with status 7.
    std::string script(const std::string& name, const std::string& body) {
        const auto path = dir_.file(name);
        test::writeFile(path, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // The helper's own executable is given as QOX_PEER_EXE, the same file the client runs. Trace
    // lines are dropped when no vector is passed.
    qox::Result<bool> check(const std::string& verifier, std::chrono::milliseconds timeout,
                            std::vector<std::string>* trace = nullptr) {
        CodesignVerifier verifierCheck(verifier, QOX_PEER_EXE, timeout,
                                       [trace](const std::string& line) {
                                           if (trace) trace->push_back(line);
                                       });
        return verifierCheck.clientCertificatesMatch(client_.pid(), pidfd_.get());
    }

    TempDir dir_;
    TestProcess client_;
    UniqueFd pidfd_;
};

TEST_F(CodesignVerifierFailureTest, OnlyStatusZeroAcceptsAndOnlyOneRefusesWithoutAnError) {
    struct Row {
        std::string name;
        std::string verifier;
        std::chrono::milliseconds timeout;
        // Three outcomes have to stay apart: true accepts, false is a plain refusal, and an empty
        // optional means that the check itself failed.
        std::optional<bool> result;  // nothing: an error
        std::string error;           // empty: not compared
    };
    // In the status 2 row the script prints two lines and the last one becomes the error. In the
    // hanging row "exec" turns the shell into the sleep, so one process has to be stopped, and 600
    // seconds against 200 ms leaves the time-out as the way out.
    const std::vector<Row> rows = {
        {"status 0", script("ok", "exit 0"), test::kWait, true, ""},
        {"status 1", script("other", "exit 1"), test::kWait, false, ""},
        {"status 2 with a reason", script("failed", "echo trace; echo 'the reason'; exit 2"),
         test::kWait, std::nullopt, "the reason"},
        {"unexpected status", script("seven", "exit 7"), test::kWait, std::nullopt,
         "the signature verifier ended with status 7"},
        {"crashes", script("crash", "kill -SEGV $$"), test::kWait, std::nullopt, ""},
        {"hangs", script("hang", "exec sleep 600"), std::chrono::milliseconds(200), std::nullopt,
         ""},
        {"missing", dir_.file("missing"), test::kWait, std::nullopt, ""},
        {"not executable", dir_.file("plain"), test::kWait, std::nullopt, ""},
        // Never looked up through PATH.
        {"relative", "sh", test::kWait, std::nullopt, "no signature verifier"},
        {"none", "", test::kWait, std::nullopt, "no signature verifier"},
    };
    // The table above holds just the path, so writing the file now is early enough. It does not go
    // through script(), which is what adds the execute permission.
    test::writeFile(dir_.file("plain"), "exit 0\n");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = check(row.verifier, row.timeout);
        // Once this holds, the branches below may read the value or the error without checking
        // again.
        ASSERT_EQ(result.ok(), row.result.has_value())
            << (result ? "" : result.error().localizedDescription);
        if (row.result) {
            EXPECT_EQ(result.value(), *row.result);
        } else if (!row.error.empty()) {
            EXPECT_EQ(result.error().localizedDescription, row.error);
        }
    }
}

TEST_F(CodesignVerifierFailureTest, PassesOnlyBothExecutablesDevNullAndNoEnvironment) {
    const auto verifier = dir_.file(kCodesignVerifierName);
    // Under the verifier's name the peer program reports its arguments, environment and
    // descriptors as JSON, then ends as a refusal would.
    fs::create_symlink(QOX_PEER_EXE, verifier);
    ::setenv("QOX_LEAK_PROBE", "1", 1);
    // Has to stay open during the check: if the child inherited it, it would show up as a sixth
    // descriptor.
    UniqueFd inheritable(::open(QOX_PEER_EXE, O_RDONLY));  // not close-on-exec
    ASSERT_TRUE(inheritable.valid());

    std::vector<std::string> trace;
    auto result = check(verifier, test::kWait, &trace);
    ASSERT_TRUE(result) << result.error().localizedDescription;
    EXPECT_FALSE(result.value());
    ASSERT_FALSE(trace.empty());
    // The report is the last line traced.
    const auto given = nlohmann::json::parse(trace.back());
    const std::string peer = fs::canonical(QOX_PEER_EXE).string();
    // The helper's path is passed as configured, while the client's is the resolved path of its
    // running executable.
    EXPECT_EQ(given["args"], nlohmann::json::array({QOX_PEER_EXE, peer}));
    EXPECT_EQ(given["environment"], nlohmann::json::array());
    // The five are 0 to 4: the standard three, then the helper's and the client's executables.
    ASSERT_EQ(given["fds"].size(), 5u) << given["fds"].dump();
    EXPECT_EQ(given["fds"]["0"], "/dev/null");
    // Standard output and error share one target, so a reason written to either is captured.
    EXPECT_EQ(given["fds"]["1"], given["fds"]["2"]);
    EXPECT_EQ(given["fds"]["3"], peer);
    EXPECT_EQ(given["fds"]["4"], peer);
    ::unsetenv("QOX_LEAK_PROBE");
}

}  // namespace
}  // namespace qox::helper
