// The embedded web views' extra trust: a chain verifies up to the deployment's own authority,
// for the hosts its certificate names, and nothing else gets through.
#include "ui/account/extra_ca_trust.h"
#include "platform/temp_dir.h"
#include "provider/tls_material.h"

#include <gtest/gtest.h>

namespace qox::ui::account {
namespace {

// Generates two independent sets of TLS material in separate temporary directories, then checks
// the first set's server chain against trust loaded from each CA file. A table varies the trust
// and the host, and the last checks cover empty input on either side.
TEST(ExtraCaTrustTest, AChainVerifiesOnlyUpToTheDeploymentsAuthorityForItsHosts) {
    platform::testing::TempDir ours;
    platform::testing::TempDir theirs;
    const auto material = provider::TlsMaterial::loadOrCreate(ours.str());
    const auto other = provider::TlsMaterial::loadOrCreate(theirs.str());
    ASSERT_TRUE(material.ok() && other.ok());
    const auto chain =
        QSslCertificate::fromPath(QString::fromStdString(material.value().serverCertFile));
    // Qt returns an empty list for a file it cannot read, and an empty chain is refused, so the
    // rows expecting false would pass without testing anything.
    ASSERT_FALSE(chain.isEmpty());

    const auto trust = ExtraCaTrust::fromFile(QString::fromStdString(material.value().caCertFile));
    const auto stranger = ExtraCaTrust::fromFile(QString::fromStdString(other.value().caCertFile));
    const struct {
        // Points at the locals above, which must outlive the table.
        const ExtraCaTrust* trust;
        QString host;
        bool verifies;
    } cases[] = {
        {&trust, "127.0.0.1", true},          {&trust, "localhost", true},
        {&trust, "auth.example.test", false}, {&trust, "", false},
        {&stranger, "127.0.0.1", false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(entry.trust->verifies(chain, entry.host), entry.verifies)
            << entry.host.toStdString();
    }
    // Same trust and host as the first accepted row, so only the empty chain can cause the
    // refusal.
    EXPECT_FALSE(trust.verifies({}, "127.0.0.1"));
    EXPECT_TRUE(ExtraCaTrust::fromFile("").isEmpty());
    // Nothing here writes this file, so a path that cannot be opened yields empty trust, just as
    // an empty path does.
    EXPECT_TRUE(ExtraCaTrust::fromFile(QString::fromStdString(ours.file("missing.pem"))).isEmpty());
    EXPECT_FALSE(ExtraCaTrust().verifies(chain, "127.0.0.1"));
}

}  // namespace
}  // namespace qox::ui::account
