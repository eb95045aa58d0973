/*
 * Drives AppMainModel through hooks that record what it asks for: tabs, the status menu, extension
 * activations, password requests and migration notices. A fresh model is built for each scenario,
 * so anything that must carry over between models lives in the fixture's shared preferences and
 * recorders. The table tests therefore prepare the preferences and clear the recorders their rows
 * compare before they act on a new model.
 */
#include "dashboard_test_support.h"

#include "ui/dashboard/app_main_model.h"

#include <gtest/gtest.h>

namespace qox::dashboard {
namespace {

struct AppMainTest : testing::Test, test::DashboardFixture {
    // The hooks capture the fixture, so a model must not outlive it. The outcomes are read when a
    // hook runs, not when the model is built, and both completions are called at once, so a test
    // can check the result as soon as checkEmailMigration() returns.
    AppMainModel model() {
        AppMainModel::Hooks hooks;
        hooks.selectTab = [this](Tab tab) { tabs.push_back(tab); };
        hooks.makeStatusMenuIfNeeded = [this] { statusItems = 1; };
        hooks.dropStatusMenu = [this] { statusItems = 0; };
        hooks.activateExtension = [this](const std::string& id) { activations.push_back(id); };
        hooks.packetTunnelIdentifier = "ipsec.ext";
        hooks.wireguardPacketTunnelIdentifier = "wg.ext";
        hooks.requestVPNPassword = [this](const std::string& name, auto completion) {
            passwordRequests.push_back(name);
            completion(passwordOutcome);
        };
        hooks.migrateToEmail = [this](auto completion) { completion(migrationOutcome); };
        hooks.showMigrationCompleteNotice = [this] { ++notices; };
        return AppMainModel(services, hooks);
    }
    std::vector<Tab> tabs;
    // Assigned rather than counted: it tells whether the menu is there, not how often a hook ran.
    int statusItems = 0;
    std::vector<std::string> activations;
    std::vector<std::string> passwordRequests;
    account::PasswordCheckOutcome passwordOutcome;
    account::EmailMigrationOutcome migrationOutcome;
    int notices = 0;
};

TEST(TabTable, RawValues) {
    // Ten raw values make the round trip; 10 and -1 are the first ones outside the range and must
    // give an empty optional instead of a Tab cast from a bad number.
    for (long tag = 0; tag <= 9; ++tag) {
        ASSERT_TRUE(tabFromRawValue(tag).has_value()) << tag;
        EXPECT_EQ(static_cast<long>(*tabFromRawValue(tag)), tag);
    }
    EXPECT_FALSE(tabFromRawValue(10).has_value());
    EXPECT_FALSE(tabFromRawValue(-1).has_value());
    EXPECT_EQ(tabFromObject(std::any(Tab::About)), Tab::About);
    // 9 is a valid raw value, but the any holds an int and not a Tab, so the type check fails
    // before the value counts.
    EXPECT_FALSE(tabFromObject(std::any(9)).has_value());
    EXPECT_EQ(AppMainModel::menuWidthTarget(140), 0);
    // A menu caught half way through its animation opens: at 139.5 the target is 140, and just the
    // full 140 collapses to 0.
    EXPECT_EQ(AppMainModel::menuWidthTarget(139.5), 140);
    EXPECT_EQ(AppMainModel::menuWidthTarget(0), 140);
}

TEST_F(AppMainTest, FirstSignInLandsByGroup) {
    using Group = core::PreservedPreferences::TestGroup;
    // Both passes use the same stored user, so the first-login entry is removed each time;
    // otherwise the GroupB pass would start from what the GroupA pass left behind.
    for (const auto group : {Group::GroupA, Group::GroupB}) {
        SCOPED_TRACE(core::PreservedPreferences::rawValue(group));
        (void)stores.defaults->removeObject("alice.firstLogin");
        (void)stores.defaults->set("alice.userTestGroup",
                                   core::PreservedPreferences::rawValue(group));
        tabs.clear();
        tracker->events.clear();
        auto main = model();
        main.loginChanged(std::any(true));
        main.loginChanged(std::any(true));  // not the first any more
        const Tab first = group == Group::GroupA ? Tab::Dashboard : Tab::Locations;
        // GroupA gives Dashboard twice, so it is GroupB, with Locations and then Dashboard, that
        // shows the second login being treated differently from the first.
        EXPECT_EQ(tabs, (std::vector<Tab>{first, Tab::Dashboard}));
        ASSERT_EQ(trackedNames(), std::vector<std::string>{"app_test_activation_time"});
        EXPECT_EQ(tracker->events[0].second,
                  (nlohmann::json{{"user_type", core::PreservedPreferences::rawValue(group)}}));
    }
    EXPECT_EQ(statusItems, 1);
    auto main = model();
    main.loginChanged(std::any(false));
    // A string is not a bool, so it must not count as a sign-in and bring the status menu back.
    main.loginChanged(std::any(std::string("yes")));
    EXPECT_EQ(statusItems, 0);
    EXPECT_EQ(tabs.back(), Tab::Dashboard);
    main.engineStateDidChanged(std::any(StateEvent{StateEvent::State::Connected, nullptr, false}));
    main.engineStateDidChanged(std::any(StateEvent{StateEvent::State::Connecting, nullptr, false}));
    // The count starts at 2 from the last pass of the loop; the loginChanged calls above add one
    // and Connecting adds one, which leaves none for Connected.
    EXPECT_EQ(tabs.size(), 4u) << "only Connecting brings the dashboard forward";
}

TEST_F(AppMainTest, AppearanceActivatesExtensionsNotReady) {
    struct Case {
        std::uint8_t openVPN, wg;
        std::vector<std::string> activated;
    };
    // Status 1 is the value that needs no activation; 0, 2, 3 and 4 all lead to one. When both
    // extensions need it, the packet tunnel comes before WireGuard.
    for (const auto& c : std::vector<Case>{{1, 1, {}},
                                           {0, 1, {"ipsec.ext"}},
                                           {1, 4, {"wg.ext"}},
                                           {2, 3, {"ipsec.ext", "wg.ext"}}}) {
        appPreferences->setOpenVPNSystemExtensionStatus(c.openVPN);
        appPreferences->setWgSystemExtensionStatus(c.wg);
        activations.clear();
        model().viewDidAppear();
        EXPECT_EQ(activations, c.activated);
        EXPECT_EQ(AppMainModel::preferencesSeguePage(*appPreferences),
                  c.activated.empty() ? std::nullopt : std::optional(1));
    }
    EXPECT_EQ(statusItems, 1);
}

TEST_F(AppMainTest, MigrationOutcomes) {
    using Kind = account::PasswordCheckOutcome::Kind;
    using Migration = account::EmailMigrationOutcome::Kind;
    struct Case {
        Kind password;
        Migration migration;
        bool proceed;
        bool notMigratedAfter;
        int notices;
    };
    // A received password clears the mark without a dialog, and a failed check leaves it for
    // another try. Past the dialog, migrated and noMatchingAccount both clear it, though just the
    // first shows the notice, while a failed migration keeps it.
    const std::vector<Case> cases = {
        {Kind::passwordReceived, Migration::failed, false, false, 0},
        {Kind::failed, Migration::failed, false, true, 0},
        {Kind::notMigratedToEmail, Migration::migrated, true, false, 1},
        {Kind::notMigratedToEmail, Migration::noMatchingAccount, true, false, 0},
        {Kind::notMigratedToEmail, Migration::failed, true, true, 0},
    };
    for (const auto& c : cases) {
        user->setIsUserNotMigratedToEmail(true);
        presenter->shown.clear();
        notices = 0;
        passwordOutcome.kind = c.password;
        migrationOutcome.kind = c.migration;
        auto main = model();
        main.checkEmailMigration();
        if (c.proceed) {
            ASSERT_EQ(presenter->shown.size(), 1u);
            presenter->answer(1000);
        } else {
            EXPECT_TRUE(presenter->shown.empty());
        }
        EXPECT_EQ(user->isUserNotMigratedToEmail(), c.notMigratedAfter);
        EXPECT_EQ(notices, c.notices);
    }
    // The rows above filled this recorder. With the mark off, the check must end before it even
    // asks for the password.
    passwordRequests.clear();
    user->setIsUserNotMigratedToEmail(false);
    model().checkEmailMigration();
    EXPECT_TRUE(passwordRequests.empty());
}

}  // namespace
}  // namespace qox::dashboard
