// The client check, run in-process and the way the daemon runs it: in qox-codesign-verify.
#include "helper/codesign_check.h"
#include "helper/codesign_verifier.h"
#include "helper_harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

namespace qox::helper {
namespace {

using test::TempDir;
using test::TestProcess;

// Runs each test twice, once with the check called directly in the test process and once through a
// CodesignVerifier given QOX_VERIFIER_EXE, and expects the same outcome from both. The tests build
// their files in the fixture's temporary directory as copies of one peer executable, signed or
// left unsigned. checkPeer starts such a copy, opens a pidfd for it and passes both to check,
// which picks the route from the test parameter. Outcomes are kept apart: true for a matching
// chain, false for a sound signature from another chain, and an error where no verdict was
// reached.
enum class Where { InProcess, InVerifier };

class CodesignCheckTest : public ::testing::TestWithParam<Where> {
  protected:
    // Members are initialised in declaration order, so authority_ must stay declared before
    // identity_, which is issued from it. foreign_ gets a root of its own and so shares no issuer
    // with identity_.
    CodesignCheckTest()
        : authority_(signing::makeCertificateAuthority("Qox Test Root")),
          identity_(signing::issueSigningIdentity(authority_, "Qox Test Signer")),
          foreign_(signing::issueSigningIdentity(signing::makeCertificateAuthority("Other Root"),
                                                 "Other Signer")) {}

    // The "helper" is any signed file; the check reads its chain like its own.
    std::string helperCopy(bool signedCopy) {
        auto path = test::copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_self");
        if (signedCopy) test::signCopy(path, identity_);
        return path;
    }

    // Can be static because GetParam is static too; it may be called only while a parameterised
    // test is running.
    static qox::Result<bool> check(const std::string& helper, pid_t pid, int pidfd,
                                   const CodesignCheck::Trace& trace) {
        if (GetParam() == Where::InProcess) {
            return CodesignCheck(helper, trace).clientCertificatesMatch(pid, pidfd);
        }
        return CodesignVerifier(QOX_VERIFIER_EXE, helper, test::kWait, trace)
            .clientCertificatesMatch(pid, pidfd);
    }

    // Runs a copy of the peer program and checks it the way the daemon does.
    qox::Result<bool> checkPeer(const std::string& helper, const std::string& client) {
        // The peer stays alive until its stdin closes, so the pid still names it during the check.
        TestProcess process(client, {"wait"});
        // If the call fails, the descriptor is -1, a value the check has to refuse.
        platform::xpc::UniqueFd pidfd(
            static_cast<int>(::syscall(SYS_pidfd_open, process.pid(), 0)));
        std::vector<std::string> trace;
        auto result = check(helper, process.pid(), pidfd.get(),
                            [&](const std::string& line) { trace.push_back(line); });
        // This asks whether a verdict was reached, not whether it was true: a foreign signer's
        // false also enters here. An error promises nothing about the trace.
        if (result) {
            EXPECT_EQ(trace.front(), "@CODESIGN secStaticCodeSelf");
        }
        return result;
    }

    TempDir dir_;
    signing::CertificateAuthority authority_;
    signing::SigningIdentity identity_;
    signing::SigningIdentity foreign_;
};

TEST_P(CodesignCheckTest, AcceptsOnlyAClientSignedWithTheHelpersChain) {
    const auto helper = helperCopy(true);
    const auto same = test::copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_peer_same");
    test::signCopy(same, identity_);
    const auto foreign = test::copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_peer_foreign");
    test::signCopy(foreign, foreign_);
    const auto unsignedCopy = test::copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_peer_none");
    const auto tampered = test::copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_peer_tampered");
    test::signCopy(tampered, identity_);
    // The signature was made from the shorter file and is not renewed. The temporary stream closes
    // at the end of this statement, so the extra bytes are written before the copy is started.
    std::ofstream(tampered, std::ios::app) << "appended after signing";

    auto accepted = checkPeer(helper, same);
    ASSERT_TRUE(accepted) << accepted.error().localizedDescription;
    EXPECT_TRUE(accepted.value());

    // A sound signature from another root is a verdict of false, not an error.
    auto otherSigner = checkPeer(helper, foreign);
    ASSERT_TRUE(otherSigner);
    EXPECT_FALSE(otherSigner.value());

    auto notSigned = checkPeer(helper, unsignedCopy);
    ASSERT_FALSE(notSigned);
    EXPECT_EQ(notSigned.error().domain, kCodesignCheckErrorDomain);
    EXPECT_EQ(notSigned.error().localizedDescription, "code object is not signed at all");

    auto modified = checkPeer(helper, tampered);
    ASSERT_FALSE(modified);
    EXPECT_EQ(modified.error().localizedDescription,
              "invalid signature (code or signature have been modified)");
}

// Two missing chains must not count as equal. Either an error or false will do, as both keep the
// client out.
TEST_P(CodesignCheckTest, AHelperWithoutAChainRefusesEveryClientEvenAnUnsignedOne) {
    const auto helper = helperCopy(false);
    const auto signedClient = test::copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_peer_a");
    test::signCopy(signedClient, identity_);
    const auto unsignedClient = test::copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_peer_b");
    for (const auto& client : {signedClient, unsignedClient}) {
        auto result = checkPeer(helper, client);
        EXPECT_TRUE(!result || !result.value()) << client;
    }
}

TEST_P(CodesignCheckTest, OpensOnlyARegularFileAsTheClientsSignature) {
    const auto helper = helperCopy(true);
    // A signature kept elsewhere and linked beside the executable still counts.
    const auto linked = test::copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_peer_linked");
    const auto kept = dir_.file("kept.sig");
    test::signCopy(linked, identity_);
    // The signature is looked up at the executable's path plus ".sig", so the link must take
    // exactly that name.
    std::filesystem::rename(linked + ".sig", kept);
    std::filesystem::create_symlink(kept, linked + ".sig");
    auto accepted = checkPeer(helper, linked);
    ASSERT_TRUE(accepted) << accepted.error().localizedDescription;
    EXPECT_TRUE(accepted.value());

    // Opening a FIFO with no writer would wait for ever, as opening a device node could act;
    // neither is opened.
    const auto fifo = test::copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_peer_fifo");
    // Asserted because without the FIFO the client would merely be unsigned, which gives a
    // different error message.
    ASSERT_EQ(::mkfifo((fifo + ".sig").c_str(), 0644), 0);
    const auto device = test::copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_peer_device");
    // The link itself is of the kind accepted above, so the refusal must depend on what it points
    // to.
    std::filesystem::create_symlink("/dev/null", device + ".sig");
    for (const auto& client : {fifo, device}) {
        auto refused = checkPeer(helper, client);
        ASSERT_FALSE(refused) << client;
        EXPECT_EQ(refused.error().localizedDescription,
                  "the signature of the code object is unreadable or too large");
    }
}

TEST_P(CodesignCheckTest, RefusesAProcessThatHasGoneOrHasNoPidfd) {
    const auto helper = helperCopy(true);
    const auto client = test::copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_peer_gone");
    test::signCopy(client, identity_);
    const auto ignore = [](const std::string&) {};
    // EXPECT_FALSE on the result demands an error; a verdict of false would fail here.
    EXPECT_FALSE(check(helper, ::getpid(), -1, ignore));

    auto process = std::make_unique<TestProcess>(client, std::vector<std::string>{"wait"});
    const pid_t pid = process->pid();
    // Opened while the peer still runs, so that it is bound to this process and not to a later one
    // given the same number.
    platform::xpc::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    process->closeStdin();
    // Without waiting for the exit, the check could still find the client running and accept it.
    ASSERT_TRUE(process->waitExit(test::kWait));
    // The pid may now name another process; the pidfd says ours has gone.
    EXPECT_FALSE(check(helper, pid, pidfd.get(), ignore));
}

INSTANTIATE_TEST_SUITE_P(InProcessAndInTheVerifier, CodesignCheckTest,
                         ::testing::Values(Where::InProcess, Where::InVerifier),
                         [](const ::testing::TestParamInfo<Where>& info) {
                             // The returned text ends each test's name, so it must be unique and
                             // use only characters GoogleTest allows there.
                             return info.param == Where::InProcess ? "InProcess" : "InVerifier";
                         });

}  // namespace
}  // namespace qox::helper
