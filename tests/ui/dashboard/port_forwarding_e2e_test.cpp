// The detail panel's port-forwarding state from the stand-in provider over real HTTPS, as the
// signed-in demo user.
#include "dashboard_test_support.h"
#include "provider_api_fixture.h"
#include "ui/dashboard/connection_detail_controller.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace qox::dashboard {
namespace {

using namespace std::chrono_literals;

class PortForwardingE2ETest : public api::testing::ProviderApiFixture,
                              public test::DashboardServicesFixture {
  protected:
    void SetUp() override {
        ProviderApiFixture::SetUp();
        signIn();
        auto deps = dependencies(hosts_);
        deps.requestTimeout = 400ms;  // the time-out case below waits it out
        quick_ = api::Networking::create(std::move(deps));
        const auto demo = state_->userByVpnUsername("qoxdemo1");
        ASSERT_TRUE(demo);
        (void)stores.defaults->set("UserPreferences.vpnUsername", std::string("qoxdemo1"));
        (void)stores.defaults->set("UserPreferences.uuid", demo->uuid);
        user->setIsUserNotMigratedToFA(false);
    }
    void TearDown() override {
        quick_.reset();
        ProviderApiFixture::TearDown();
    }
    void setPorts(const std::function<void(provider::PortForwarding&)>& change) {
        ASSERT_TRUE(state_->updateUser(provider::AccountState::kDemoLogin,
                                       [&](provider::AccountUser& account) {
                                           if (account.portForwarding)
                                               change(*account.portForwarding);
                                       }));
    }
    std::shared_ptr<api::Networking> quick_;
};

TEST_F(PortForwardingE2ETest, PortsExpiredAddonAndTimeOutWithRetry) {
    auto model = std::make_shared<ConnectionDetailModel>(
        services, ConnectionDetailModel::portForwardingRequest(quick_),
        [](const std::string&, std::function<void(int)>) {});
    ConnectionDetailController panel(model, services);
    panel.show();
    auto* text = panel.findChild<QLabel*>(QStringLiteral("portForwardingStatus"));
    auto* retry = panel.findChild<QPushButton*>(QStringLiteral("retryButton"));
    auto settled = [&] { return !model->loadingPortForwardingStatus.get(); };
    ASSERT_TRUE(api::testing::waitFor(settled));
    QCoreApplication::processEvents();
    EXPECT_EQ(text->text(), QStringLiteral("8080, 25565"));
    EXPECT_FALSE(retry->isVisible());
    const auto sent = requestsTo("/QoxVPN/user/portforwarding/v3");
    ASSERT_EQ(sent.size(), 1u);

    setPorts([](provider::PortForwarding& ports) { ports.status = "expired"; });
    model->fetchPortForwardingStatus();
    ASSERT_TRUE(api::testing::waitFor(settled));
    QCoreApplication::processEvents();
    EXPECT_EQ(text->text(), QStringLiteral("Failed to load"));

    setPorts([](provider::PortForwarding& ports) { ports.status = "active"; });
    provider::Fault slow;
    slow.path = "/QoxVPN/user/portforwarding/v3";
    slow.delay = 1500ms;
    slow.times = 1;
    server_->faults().set(slow);
    model->fetchPortForwardingStatus();
    ASSERT_TRUE(api::testing::waitFor(settled));
    QCoreApplication::processEvents();
    EXPECT_EQ(text->text(), QStringLiteral("Failed to load")) << "the last text stays";
    EXPECT_TRUE(retry->isVisible());

    retry->click();
    ASSERT_TRUE(api::testing::waitFor(
        [&] { return settled() && model->portForwardingStatusUpdated.get(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(text->text(), QStringLiteral("8080, 25565"));
    EXPECT_FALSE(retry->isVisible());
}

}  // namespace
}  // namespace qox::dashboard
