#include "../../platform/log_capture.h"
#include "dashboard_test_support.h"

#include "catalogue/connection_request.h"
#include "core/app_notification.h"
#include "ui/dashboard/notification_transformers.h"
#include "ui/dashboard/notifications_list_model.h"
#include "ui/dashboard/push_actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace qox::dashboard {
namespace {

using Tab = kit::AppMainViewController::Tab;

struct NotificationCentreTest : testing::Test, test::DashboardFixture {
    NotificationsActions actions() {
        NotificationsActions::Hooks hooks;
        hooks.fileExists = [this](const std::string& path) { return files.count(path) > 0; };
        hooks.desktopFiles = [](const std::string& name) {
            return desktopFileCandidates(name, std::string("/home/u/.local/share"), std::nullopt,
                                         std::string("/usr/share"));
        };
        hooks.openPreferences = [this] { ++preferencesOpened; };
        return NotificationsActions(services, hooks);
    }
    std::vector<Tab> postedTabs() const {
        std::vector<Tab> tabs;
        for (const auto& note : stores.posts) {
            if (note.name != kAppShowController) continue;
            if (const auto* tab = std::any_cast<Tab>(&note.object)) tabs.push_back(*tab);
        }
        return tabs;
    }
    std::set<std::string> files;
    int preferencesOpened = 0;
};

TEST(PushActionInput, OnlyNarrowFormsPass) {
    struct Case {
        std::string text;
        bool link, app, path;
    };
    const std::vector<Case> cases = {
        {"https://www.example.test/deal?x=1#top", true, false, false},
        {"HTTP://example.test", true, false, false},
        {"https://example.test:8443/a", true, false, false},
        {"see https://example.test", false, false, false},
        {" https://example.test", false, false, false},
        {"https://example.test/a b", false, false, false},
        {"https://user@evil.test/", false, false, false},
        {"https://", false, false, false},
        {"file:///etc/passwd", false, false, false},
        {"javascript:alert(1)", false, false, false},
        {"ftp://example.test", false, false, false},
        {"https://example.test\\@evil", false, false, false},
        {"Firefox", false, true, false},
        {"org.gnome.Nautilus", false, true, false},
        {"my_app-2", false, true, false},
        {".hidden", false, false, false},
        {"../../bin/sh", false, false, false},
        {"a/b", false, false, false},
        {"", false, false, false},
        {"/account/billing?tab=1", false, false, true},
        {"/", false, false, true},
        {"//evil.test/path", false, false, false},
        {"/\\evil.test", false, false, false},
        {"/javascript:alert(1)", false, false, false},
        {"/a path", false, false, false},
        {"/%2F%2Fevil.test", false, false, false},
        {"/%5cevil.test", false, false, false},
        {"/deals%20today", false, false, true},
        {"account", false, true, false},
        {"https://evil.test/", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isWholeWebLink(c.text), c.link);
        EXPECT_EQ(isPlainAppName(c.text), c.app);
        EXPECT_EQ(isSitePath(c.text), c.path);
    }
}

TEST(PushActionInput, DesktopFilesUserFoldersFirst) {
    EXPECT_EQ(desktopFileCandidates("gedit", std::nullopt, std::string("/home/u"),
                                    std::string("/opt/share/:relative:/usr/share")),
              (std::vector<std::string>{"/home/u/.local/share/applications/gedit.desktop",
                                        "/opt/share/applications/gedit.desktop",
                                        "/usr/share/applications/gedit.desktop"}));
    EXPECT_EQ(
        desktopFileCandidates("gedit", std::string("/data"), std::string("/home/u"), std::nullopt),
        (std::vector<std::string>{"/data/applications/gedit.desktop",
                                  "/usr/local/share/applications/gedit.desktop",
                                  "/usr/share/applications/gedit.desktop"}));
}

TEST(PushActionInput, ScreenAndActionTables) {
    const std::vector<std::pair<std::string, std::optional<Tab>>> screens = {
        {"dashboard", Tab::Dashboard},    {"locations", Tab::Locations},
        {"support", Tab::Support1},       {"profile", Tab::Profile},
        {"settings", Tab::Notifications}, {"refer-a-friend", Tab::ReferFriend},
        {"Settings", std::nullopt},       {"about", std::nullopt},
    };
    for (const auto& [text, tab] : screens) {
        SCOPED_TRACE(text);
        const auto screen = pushScreenFromText(text);
        ASSERT_EQ(screen.has_value(), tab.has_value());
        if (screen) {
            EXPECT_EQ(tabForPushScreen(*screen), *tab);
        }
    }
    const std::vector<std::pair<std::string, std::string>> actions = {
        {"url", "OpenUrlPushNotification"},
        {"app", "OpenAppPushNotification"},
        {"screen", "OpenScreenPushNotification"},
        {"member_area", "OpenMemberAreaPushNotification"},
        {"quick_connect", "QuickConnectPushNotification"},
    };
    for (const auto& [text, name] : actions) {
        const auto action = pushActionFromText(text);
        ASSERT_TRUE(action.has_value()) << text;
        EXPECT_EQ(pushActionNotificationName(*action), name);
    }
    EXPECT_FALSE(pushActionFromText("URL").has_value());
}

TEST_F(NotificationCentreTest, OpenURLAndAppOpenOnlyCheckedInput) {
    auto centre = actions();
    centre.openURL(std::any(std::string("https://www.example.test/offer")));
    centre.openURL(std::any(std::string("see https://www.example.test/offer")));
    centre.openURL(std::any(42));
    centre.openURL(std::any());
    EXPECT_EQ(workspace->openedUrls, std::vector<std::string>{"https://www.example.test/offer"});

    files = {"/usr/share/applications/gedit.desktop"};
    centre.openApp(std::any(std::string("gedit")));
    centre.openApp(std::any(std::string("../gedit")));
    centre.openApp(std::any(std::string("missing")));
    ASSERT_EQ(workspace->launches.size(), 1u);
    EXPECT_EQ(workspace->launches[0].path, NotificationsActions::kGio);
    EXPECT_EQ(workspace->launches[0].arguments,
              (std::vector<std::string>{"launch", "/usr/share/applications/gedit.desktop"}));

    files.insert("/home/u/.local/share/applications/gedit.desktop");
    centre.openApp(std::any(std::string("gedit")));
    ASSERT_EQ(workspace->launches.size(), 2u);
    EXPECT_EQ(workspace->launches[1].arguments[1],
              "/home/u/.local/share/applications/gedit.desktop");
}

// A refused push input is not silent: one log line each, showing neither the query (it may
// carry tokens) nor a user part.
TEST_F(NotificationCentreTest, EachRefusedPushInputLogsOneLineWithoutItsQuery) {
    auto centre = actions();
    struct Case {
        std::function<void()> push;
        std::string shown;
    };
    const std::string huge = "https://evil.test/" + std::string(100 * 1024, 'a');
    const std::vector<Case> cases = {
        {[&] { centre.openURL(std::any(std::string("javascript:alert(1)?token=secret"))); },
         "link: javascript:alert(1)"},
        {[&] { centre.openURL(std::any(std::string("file:///etc/passwd#secret"))); },
         "link: file:///etc/passwd"},
        {[&] { centre.openURL(std::any(std::string("https://user:secret@evil.test/x?secret"))); },
         "link: https://evil.test/x"},
        {[&] { centre.openURL(std::any(huge + " ")); }, "link: https://evil.test/aaa"},
        {[&] { centre.openApp(std::any(std::string("../../bin/sh"))); }, "app name: ../../bin/sh"},
        {[&] { centre.openApp(std::any(std::string("sh;reboot"))); }, "app name: sh;reboot"},
        {[&] { centre.openScreen(std::any(std::string("nowhere"))); }, "screen: nowhere"},
        {[&] { centre.openMemberArea(std::any(std::string("//evil.test/p?secret"))); },
         "member-area path: //evil.test/p"},
        {[&] { centre.performCallToAction(std::string("shell"), std::string("rm")); },
         "action: shell"},
    };
    for (const auto& c : cases) {
        platform::testing::LogCapture log;
        c.push();
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << c.shown;
        EXPECT_NE(lines[0].find("Refused a pushed " + c.shown), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("secret"), std::string::npos) << lines[0];
        EXPECT_LT(lines[0].size(), 300u);
    }
    EXPECT_TRUE(workspace->openedUrls.empty());
    EXPECT_TRUE(workspace->launches.empty());
}

TEST_F(NotificationCentreTest, OpenScreenPostsTheTab) {
    auto centre = actions();
    for (const auto* text : {"refer-a-friend", "Settings", "settings", "nowhere"}) {
        centre.openScreen(std::any(std::string(text)));
    }
    centre.openScreen(std::any(Tab::Profile));
    EXPECT_EQ(postedTabs(), (std::vector<Tab>{Tab::ReferFriend, Tab::Notifications}));
    EXPECT_EQ(preferencesOpened, 1);
}

TEST_F(NotificationCentreTest, MemberAreaLinkEndsWithTheCheckedRedirect) {
    (void)stores.defaults->set("UserPreferences.loginMethod", std::string("email"));
    (void)stores.defaults->set("UserPreferences.uuid", std::string("u-1"));
    NotificationsListModel model(services);
    const auto link = model.memberAreaURL("/account/billing?x=1");
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->rfind("https://www.example.test/applinks/autologin?", 0), 0u) << *link;
    const auto uuid = link->find("uuid=");
    const auto token = link->find("token=");
    const auto redirect = link->find("redirect_to=");
    ASSERT_NE(redirect, std::string::npos);
    EXPECT_LT(link->find("sUsername=alice"), redirect);
    if (uuid != std::string::npos) {
        EXPECT_LT(token, redirect);
    }
    EXPECT_EQ(link->find('&', redirect), std::string::npos) << "redirect_to is last";

    for (const auto* bad : {"//evil.test", "https://evil.test", "", "/\\evil"}) {
        EXPECT_FALSE(model.memberAreaURL(bad).has_value()) << bad;
    }
    auto centre = actions();
    centre.openMemberArea(std::any(std::string("https://evil.test")));
    centre.openMemberArea(std::any(std::string("/deals")));
    ASSERT_EQ(workspace->openedUrls.size(), 1u);
    const auto& opened = workspace->openedUrls[0];
    EXPECT_EQ(opened.substr(opened.size() - 19), "&redirect_to=/deals") << opened;
}

TEST_F(NotificationCentreTest, CallToActionPostsItsActionWithTheValue) {
    auto centre = actions();
    centre.performCallToAction(std::string("url"), std::string("https://x.test"));
    centre.performCallToAction(std::string("quick_connect"), std::nullopt);
    centre.performCallToAction(std::string("shell"), std::string("rm"));
    centre.performCallToAction(std::nullopt, std::string("x"));
    std::vector<std::string> names;
    for (const auto& note : stores.posts) {
        if (note.name.find("PushNotification") != std::string::npos) names.push_back(note.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"OpenUrlPushNotification",
                                               "QuickConnectPushNotification"}));
    EXPECT_EQ(std::any_cast<std::string>(stores.posts.front().object), "https://x.test");
}

TEST_F(NotificationCentreTest, QuickConnectByStatusAndItsRefusals) {
    auto centre = actions();
    for (const auto& [status, call] :
         std::vector<std::pair<int, std::string>>{{2, "cancel"}, {3, "disconnect"}}) {
        vpn->currentStatus = status;
        vpn->calls.clear();
        appManager->lastVPNStateConnected = true;
        centre.quickConnect();
        EXPECT_EQ(vpn->calls, std::vector<std::string>{call});
        EXPECT_FALSE(appManager->lastVPNStateConnected.load());
    }
    vpn->currentStatus = 0;
    centre.quickConnect();
    EXPECT_EQ(recommendedRefreshes, 1) << "nothing stored: only asks for one";
    EXPECT_EQ(count(catalogue::ConnectionRequest::kConnectionRequestedNotification), 0u);
    EXPECT_EQ(alertTitles(),
              std::vector<std::string>{localizer->string("dashboard.location.none")});
    presenter->shown.clear();

    appPreferences->setRecommendedServer(std::optional(server(catalogue::ServerType::Country)));
    engine->refusal = 701;
    centre.quickConnect();
    mainQueue.drain();
    EXPECT_EQ(count(catalogue::ConnectionRequest::kConnectionRequestedNotification), 1u);
    ASSERT_EQ(engine->dials.size(), 1u);
    EXPECT_EQ(engine->dials[0].lastConnection.selectedInterfaceScreen,
              core::SelectedInterfaceScreen::Topbar);
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"user.expire.popup.title"});
}

TEST_F(NotificationCentreTest, ViewEventCarriesTheUnreadCount) {
    (void)stores.defaults->set("UserPreferences.unreadNotificationCount", std::int64_t(4));
    actions().viewWillAppear();
    ASSERT_EQ(trackedNames(), std::vector<std::string>{"app_view_notification_center"});
    EXPECT_EQ(tracker->events[0].second, (nlohmann::json{{"pending_notifications", 4}}));
}

TEST(NotificationTransformersTest, Tables) {
    using T = NotificationTransformers;
    EXPECT_EQ(T::iconName(std::any(std::string("billing"))), "NotificationBilling");
    EXPECT_EQ(T::iconName(std::any(std::string("on_boarding"))), "NotificationOnBoarding");
    EXPECT_EQ(T::iconName(std::any(std::string("Billing"))), "NotificationDefault");
    EXPECT_EQ(T::iconName(std::any(7)), "NotificationDefault");
    EXPECT_EQ(T::iconName(std::any()), "NotificationDefault");

    const std::vector<core::AppNotification> one(1);
    const std::vector<core::AppNotification> none;
    EXPECT_TRUE(T::empty(std::any(one)));
    EXPECT_FALSE(T::empty(std::any(none)));
    EXPECT_FALSE(T::empty(std::any(std::string("x"))));
    EXPECT_TRUE(T::nonEmpty(std::any(none)));
    EXPECT_FALSE(T::nonEmpty(std::any(one)));
    EXPECT_FALSE(T::nonEmpty(std::any(1)));

    EXPECT_TRUE(T::closeable(std::any(std::string("persistant"))));
    EXPECT_FALSE(T::closeable(std::any(std::string("persistent"))));
    EXPECT_TRUE(T::closeable(std::any()));
    EXPECT_TRUE(T::closeable(std::any(std::optional<std::string>())));
    EXPECT_TRUE(T::ctaHidden(std::any(std::string())));
    EXPECT_TRUE(T::ctaHidden(std::any(3)));
    EXPECT_FALSE(T::ctaHidden(std::any(std::string("Renew"))));
}

}  // namespace
}  // namespace qox::dashboard
