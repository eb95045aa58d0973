/*
 * Checks that a package is accepted only with a signature over its exact bytes by a signer issued
 * from the given authority. Every test creates its own keys and certificates, signs small files on
 * disk and passes the path, the signature bytes and the authority file to the verifier. The
 * outcomes are told apart, not just success from failure, so a change that refuses a package for a
 * different reason is noticed as well.
 */
#include "core/package_signature.h"

#include "signing/cms_signer.h"
#include "signing/throwaway_pki.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qox::core {
namespace {

namespace fs = std::filesystem;
using Outcome = PackageSignature::Outcome;

// Binary mode keeps the signature bytes unchanged on platforms that translate line endings.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Real packages signed as qox-sign signs them, by the trusted authority's signer and by others.
class PackageSignatureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qox-package-sig-XXXXXX").string();
        // mkdtemp replaces the trailing X characters inside the string itself, so pattern holds
        // the real folder name only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        authorityFile_ = dir_ / "authority.pem";
        std::ofstream(authorityFile_) << authority_.certificatePem;
        ::chmod(authorityFile_.c_str(), 0644);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the package and signs it; returns the signature's bytes.
    std::string signedPackage(const std::string& name, const std::string& keyPem,
                              const std::string& chainPem) {
        const auto package = dir_ / name;
        // The name at the end gives each package different content, which the case with another
        // package's signature depends on. The temporary stream is closed at the end of the
        // statement, so the signer reads a complete file.
        std::ofstream(package, std::ios::binary) << "xar!" << std::string(70000, '\x5a') << name;
        const auto signature = dir_ / (name + ".sig");
        // The fatal form of this check cannot be used in a function that returns a value, so a
        // failed signing is recorded and the test carries on.
        EXPECT_TRUE(
            signing::signExecutable(package.string(), keyPem, chainPem, signature.string()).ok());
        return readAll(signature);
    }

    fs::path dir_;
    fs::path authorityFile_;
    // Must stay ahead of signer_, whose initializer issues a certificate from it.
    signing::CertificateAuthority authority_ = signing::makeCertificateAuthority("Update CA");
    signing::SigningIdentity signer_ = signing::issueSigningIdentity(authority_, "Updates");
};

TEST_F(PackageSignatureTest, OnlyTheAuthoritysSignerOverTheSameBytesIsValid) {
    // Shows that matching the authority's name is not enough: the key has to match too.
    const auto stranger = signing::makeCertificateAuthority("Update CA");  // same name, other key
    const auto strangersSigner = signing::issueSigningIdentity(stranger, "Updates");
    const std::string valid = signedPackage("valid.deb", signer_.keyPem, signer_.chainPem);
    const std::string foreign =
        signedPackage("foreign.deb", strangersSigner.keyPem, strangersSigner.chainPem);
    // The authority's own key is not a code signer.
    const std::string byAuthority =
        signedPackage("authority.deb", authority_.keyPem, authority_.certificatePem);
    const std::string tampered = signedPackage("tampered.deb", signer_.keyPem, signer_.chainPem);
    // The change comes after signing. Offset 100 lies inside the filler, so one Z becomes X and
    // the length stays the same. Opening for both reading and writing keeps the rest of the file.
    std::fstream(dir_ / "tampered.deb", std::ios::in | std::ios::out | std::ios::binary).seekp(100)
        << 'X';
    const std::string signedAsValid = valid;

    struct Case {
        const char* package;
        std::string signature;
        std::string authority;
        Outcome outcome;
    };
    const std::string ca = authorityFile_.string();
    // Apart from the first row, each has something wrong with the package, signature or authority.
    // The authority file is tried as no path, an absent file and a file without a certificate, and
    // all three count as having no authority.
    const Case cases[] = {
        {"valid.deb", valid, ca, Outcome::valid},
        {"foreign.deb", foreign, ca, Outcome::untrustedSigner},
        {"authority.deb", byAuthority, ca, Outcome::untrustedSigner},
        {"tampered.deb", tampered, ca, Outcome::contentMismatch},
        {"foreign.deb", signedAsValid, ca, Outcome::contentMismatch},  // another package's
        {"valid.deb", "", ca, Outcome::missingSignature},
        {"valid.deb", "not a signature", ca, Outcome::malformedSignature},
        {"valid.deb", valid, "", Outcome::noAuthority},
        {"valid.deb", valid, (dir_ / "absent.pem").string(), Outcome::noAuthority},
        {"valid.deb", valid, (dir_ / "valid.deb").string(), Outcome::noAuthority},  // no PEM
        {"gone.deb", valid, ca, Outcome::unreadablePackage},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackageSignature::verify((dir_ / c.package).string(), c.signature, c.authority),
                  c.outcome)
            << c.package << " / " << PackageSignature::describe(c.outcome);
    }
}

// Only the file mode changes between the two checks. With 0666 any user could put in another
// certificate, so the file is disregarded; back at 0644 the same package, signature and authority
// pass.
TEST_F(PackageSignatureTest, AnAuthorityOthersMayRewriteIsNoAuthority) {
    const std::string valid = signedPackage("valid.deb", signer_.keyPem, signer_.chainPem);
    ::chmod(authorityFile_.c_str(), 0666);
    EXPECT_EQ(
        PackageSignature::verify((dir_ / "valid.deb").string(), valid, authorityFile_.string()),
        Outcome::noAuthority);
    ::chmod(authorityFile_.c_str(), 0644);
    EXPECT_EQ(
        PackageSignature::verify((dir_ / "valid.deb").string(), valid, authorityFile_.string()),
        Outcome::valid);
}

}  // namespace
}  // namespace qox::core
