// The deployment's authority excuses only an untrusted issuer, only for a chain it signed and
// only for the names that chain's server certificate holds.
#include "platform/qt/extra_authorities.h"

#include "provider/tls_material.h"

#include <gtest/gtest.h>

#include <QFile>

#include <unistd.h>
#include <filesystem>
#include <string>

namespace qox::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened marks the test failed but does not stop it; the read then yields no
// bytes and the caller gets an empty list.
QList<QSslCertificate> certificatesIn(const std::string& path) {
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

class ExtraAuthoritiesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's files.
        base_ = fs::temp_directory_path() / ("qox-authorities-" + std::to_string(::getpid()));
        // Separate folders give two independent authorities, so theirs_ can supply a chain that
        // ours_ did not sign.
        ours_ = provider::TlsMaterial::loadOrCreate((base_ / "ours").string()).value();
        theirs_ = provider::TlsMaterial::loadOrCreate((base_ / "theirs").string()).value();
    }
    void TearDown() override { fs::remove_all(base_); }

    fs::path base_;
    provider::TlsMaterial ours_;
    provider::TlsMaterial theirs_;
};

TEST_F(ExtraAuthoritiesTest, VouchesOnlyForAnUntrustedIssuerOfItsOwnChainAndNames) {
    const ExtraAuthorities authorities(certificatesIn(ours_.caCertFile));
    const QSslError untrusted(QSslError::UnableToGetLocalIssuerCertificate);
    // Two forms of the same complaint, an issuer the system does not know; both have to be
    // excusable on their own.
    const QSslError inChain(QSslError::SelfSignedCertificateInChain);
    const QSslError expired(QSslError::CertificateExpired);
    const QSslError mismatch(QSslError::HostNameMismatch);
    const auto chain = certificatesIn(ours_.serverCertFile);
    // Keeps only the first certificate of the file, the server's own, so the issuer has to be
    // found among the configured authorities and not in what the server sent.
    const auto leafOnly = QList<QSslCertificate>{chain.first()};
    const auto otherChain = certificatesIn(theirs_.serverCertFile);
    struct Case {
        const char* what;
        QList<QSslError> errors;
        QList<QSslCertificate> chain;
        QString host;
        bool vouched;
    };
    const Case cases[] = {
        {"issuer unknown to the system", {untrusted}, chain, "localhost", true},
        {"by address", {inChain}, chain, "127.0.0.1", true},
        {"leaf alone", {untrusted}, leafOnly, "127.0.0.1", true},
        {"a name the certificate lacks", {untrusted}, chain, "example.com", false},
        {"an address the certificate lacks", {untrusted}, chain, "127.0.0.2", false},
        {"another authority's chain", {untrusted}, otherChain, "localhost", false},
        {"an expired certificate too", {untrusted, expired}, chain, "localhost", false},
        {"a name mismatch too", {untrusted, mismatch}, chain, "localhost", false},
        {"no error at all", {}, chain, "localhost", false},
        {"no chain", {untrusted}, {}, "localhost", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(authorities.vouchFor(c.errors, c.chain, c.host), c.vouched) << c.what;
    }
    // The same input as the first row, which was vouched for above; with no authorities configured
    // it must be refused.
    EXPECT_FALSE(ExtraAuthorities({}).vouchFor({untrusted}, chain, "localhost"));
}

}  // namespace
}  // namespace qox::platform
