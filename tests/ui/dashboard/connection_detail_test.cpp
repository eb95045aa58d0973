/*
 * Drives the connection detail panel's model, and the member-area links, through GoogleTest with
 * stubbed services in place of a server and a real dialog. A test sets up user, defaults and
 * canned answers in the fixture, builds a model, triggers one action and then reads the model's
 * observable values, the tracked events and the opened URLs. The stubs answer synchronously, so
 * results can be checked as soon as the call returns. Models read the fixture's stored state,
 * which makes the order of setup and action matter within a test.
 */
#include "dashboard_test_support.h"

#include "core/md5_hex.h"
#include "core/user_defaults_records.h"
#include "ui/dashboard/connection_detail_model.h"
#include "ui/dashboard/member_area_links.h"

#include <gtest/gtest.h>

namespace qox::dashboard {
namespace {

using Model = ConnectionDetailModel;
using Event = core::EventTracker::Event;

struct ConnectionDetailTest : testing::Test, test::DashboardFixture {
    std::shared_ptr<Model> detail() {
        // Both callbacks capture the fixture and look up its fields only when called, so a test
        // may change the reply or the dialog after the model is built.
        return std::make_shared<Model>(
            services,
            [this](nlohmann::json parameters, auto completion) {
                sent.push_back(parameters);
                completion(reply);
            },
            [this](const std::string& page, std::function<void(int)> done) {
                // With no dialog set, the request is dropped and done is never called.
                if (addonDialog) addonDialog(page, std::move(done));
            });
    }
    // Builds a complete reply; block_all_ports_except stays true throughout, so the cases differ
    // only in status, the two flags and the port list.
    static nlohmann::json body(std::string status, bool open, bool block, std::string ports) {
        return {{"open_all_ports", open},         {"block_all_ports", block},
                {"block_all_ports_except", true}, {"ports", std::move(ports)},
                {"status", std::move(status)},    {"expiry_date", "2030-01-01"}};
    }
    Result<nlohmann::json> reply = nlohmann::json::object();
    std::vector<nlohmann::json> sent;
    Model::ShowAddonDialog addonDialog;
};

TEST_F(ConnectionDetailTest, PortForwardingReplies) {
    // Needed before the table runs: an unmigrated account fails before any request is sent, as the
    // end of this test shows.
    user->setIsUserNotMigratedToFA(false);
    (void)stores.defaults->set("UserPreferences.uuid", std::string("u-1"));
    // Complete and active apart from expiry_date, which proves that decoding insists on a key the
    // status text never displays.
    auto missingKey = body("active", false, false, "80");
    missingKey.erase("expiry_date");
    struct Case {
        std::string name;
        Result<nlohmann::json> reply;
        std::string text;
        bool updated;
        Event event;
    };
    // Opening all ports wins over blocking them: with both flags true and ports "1" the text is
    // "All ports open". An expired reply decodes, so it counts as a view event though the text is
    // a failure, while an unknown status counts as a failed fetch. Only the network error leaves
    // the old text and the updated flag alone; an API error replaces the text.
    const std::vector<Case> cases = {
        {"ports", body("active", false, false, "8080, 25565"), "8080, 25565", true,
         Event::appViewFirewallPolicies},
        {"empty ports", body("active", false, true, ""), "All ports blocked", true,
         Event::appViewFirewallPolicies},
        {"all open", body("active", true, true, "1"), "All ports open", true,
         Event::appViewFirewallPolicies},
        {"expired", body("expired", true, false, "1"), "Failed to load", true,
         Event::appViewFirewallPolicies},
        {"unknown status", body("paused", true, false, "1"), "Failed to load", true,
         Event::appFailGetFirewallPolicies},
        {"missing key", missingKey, "Failed to load", true, Event::appFailGetFirewallPolicies},
        {"api error", Error{"API", 403, "forbidden", {}}, "Failed to load", true,
         Event::appFailGetFirewallPolicies},
        {"offline", Error{"Network", -1001, "timed out", {}}, "previous", false,
         Event::appFailGetFirewallPolicies},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = detail();
        // A seed no reply produces, so text that was left alone can be told from text that was
        // rewritten.
        model->portForwardingStatus.set("previous");
        // Emptied for each case, so the size check below means exactly one event per fetch.
        tracker->events.clear();
        reply = c.reply;
        model->fetchPortForwardingStatus();
        EXPECT_EQ(model->portForwardingStatus.get(), c.text);
        EXPECT_EQ(model->portForwardingStatusUpdated.get(), c.updated);
        EXPECT_FALSE(model->loadingPortForwardingStatus.get());
        ASSERT_EQ(tracker->events.size(), 1u);
        EXPECT_EQ(tracker->events[0].first, c.event);
    }
    // Compares the whole object, so an extra or renamed parameter fails too.
    EXPECT_EQ(sent.back(),
              (nlohmann::json{
                  {"username", "alice"}, {"uuid", "u-1"}, {"addon_status", "port_forwarding"}}));

    const auto active = body("active", false, true, "80");
    EXPECT_EQ(Model::PortForwardingResponseModel::decode(active).value().encode(), active);

    // An unmigrated account fails at once, without a request.
    user->setIsUserNotMigratedToFA(true);
    sent.clear();
    auto model = detail();
    model->fetchPortForwardingStatus();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(model->portForwardingStatus.get(), "Failed to load");
}

TEST_F(ConnectionDetailTest, TrafficKeepsNumbersAndUnitsApart) {
    auto model = detail();
    model->engineDataTransmitted(std::any(TrafficSample{1023, 5000}));
    EXPECT_EQ(model->dataIn.get() + model->dataInUnit.get(), "0KB");
    // One byte short of 2^30: 1073741823 / 1048576 rounds up to 1024, yet the unit stays MB
    // instead of moving on to GB.
    model->engineDataTransmitted(std::any(TrafficSample{(1u << 30) - 1, 512}));
    EXPECT_EQ(model->dataIn.get() + " " + model->dataInUnit.get(), "1024 MB");
    EXPECT_EQ(model->dataOut.get() + " " + model->dataOutUnit.get(), "512 B");
    EXPECT_EQ(model->dataInText.get(), "1024 MB") << "as the label shows it";
    EXPECT_EQ(model->dataOutText.get(), "512 B");
}

// The kill-switch row says "On" only while the engine knows the rules loaded; while the setting
// asks for them and they do not hold, it says so in the alarm colour.
TEST_F(ConnectionDetailTest, TheKillSwitchRowSaysOnOnlyWhileItsRulesHold) {
    using Hold = engine::KillSwitchHold;
    auto current = Hold::Off;
    // Captures by reference, so assigning current changes what a model built later reads.
    services.killSwitchHold = [&current] { return current; };
    struct Case {
        Hold hold;
        std::string text;
        bool warning;
    };
    const Case cases[] = {{Hold::NotActive, "Not active", true},
                          {Hold::Active, "On", false},
                          {Hold::Off, "Off", false}};
    auto shown = detail();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        current = c.hold;
        // A panel opened now, and one that was open as the hold changed.
        auto opened = detail();
        shown->killSwitchHoldChanged(std::any(c.hold));
        for (const auto& model : {opened, shown}) {
            EXPECT_EQ(model->iksStatus.get(), c.text);
            EXPECT_EQ(model->iksStatusWarning.get(), c.warning);
        }
    }
    // Another object changes nothing.
    current = Hold::Active;
    // The service now reports Active, so a model that reread it on a payload of the wrong type
    // would show "On"; the row must keep "Off" from the last case.
    shown->killSwitchHoldChanged(std::any(std::string("on")));
    EXPECT_EQ(shown->iksStatus.get(), "Off");
}

TEST_F(ConnectionDetailTest, MemberAreaLinksCarryTheIdentityInOrder) {
    struct Case {
        std::string method;
        std::optional<std::string> uuid;
        bool rememberMe;
        std::string loginName;
        bool identity;
    };
    const std::vector<Case> cases = {
        {"username", "u-1", true, "a@b.co", false},
        {"email", "u-1", false, "", true},
        {"email", std::nullopt, false, "", true},
        {"", "u-1", true, "alice@example.com", true},
        {"", "u-1", true, "ALIce@example.com", true},
        {"", "u-1", true, "alice@Example.com", false},
        {"", "u-1", false, "alice@example.com", false},
        {"other", "u-1", true, "no-at-sign", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.loginName);
        (void)stores.defaults->set("UserPreferences.loginMethod", c.method);
        // An empty method in the table stands for an absent key, not for a stored empty string.
        if (c.method.empty()) (void)stores.defaults->removeObject("UserPreferences.loginMethod");
        if (c.uuid) {
            (void)stores.defaults->set("UserPreferences.uuid", *c.uuid);
        } else {
            (void)stores.defaults->removeObject("UserPreferences.uuid");
        }
        user->setRememberMe(c.rememberMe);
        (void)stores.defaults->set("UserPreferences.loginUsername", c.loginName);
        MemberAreaLinks links(user, context.queryItems, "qoxsal");
        const auto url = links.link("https://www.example.test/applinks/addons", {{"next", "a b"}});
        // Skips the version and whatever else precedes the user name; if sUsername were missing,
        // substr would throw and fail the test.
        auto tail = url.substr(url.find("sUsername"));
        std::string expected = "sUsername=alice";
        if (c.identity) {
            // Without a uuid the parameter is still present but empty, and the token is the hash
            // of "qoxsal" alone.
            const auto uuid = c.uuid.value_or("");
            expected += "&uuid=" + uuid + "&token=" + core::md5Hex(uuid + "qoxsal");
        }
        // The caller's own parameters come last, percent-encoded, so the space becomes %20.
        EXPECT_EQ(tail, expected + "&next=a%20b");
        EXPECT_EQ(url.rfind("https://www.example.test/applinks/addons?version=", 0), 0u);
    }
}

TEST_F(ConnectionDetailTest, AddonButtons) {
    auto model = detail();
    std::vector<std::string> pages;
    int answer = -1001;
    addonDialog = [&](const std::string& page, std::function<void(int)> done) {
        // Keeps only the part before the first "&", leaving the addon parameter to compare and
        // dropping those after it.
        pages.push_back(page.substr(0, page.find("&")));
        done(answer);
    };
    model->buyPortForwardingButtonClicked();
    EXPECT_TRUE(workspace->openedUrls.empty()) << "cancelled";
    // The dialog reads answer by reference, so from here on it reports acceptance and the click
    // goes on to open a page.
    answer = 1;
    model->buyDedicatedIpButtonClicked();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1], "https://www.example.test/applinks/addon-details?addon=dedicated-ip");
    ASSERT_EQ(workspace->openedUrls.size(), 1u);
    EXPECT_EQ(workspace->openedUrls[0].rfind("https://www.example.test/applinks/addons?", 0), 0u);

    // The add-on already held: its page opens directly; a stored dedicated IP: only the info.
    core::setEncodedArray(
        *stores.defaults,
        std::optional(std::vector<nlohmann::json>{{{"slug", "x-port_forwarding-y"}}}),
        "UserPreferences.activeAddons");
    // With a dedicated server stored, the second click below shows an alert instead of the dialog
    // or a URL. The slug stored above merely contains port_forwarding, which is enough to count as
    // holding that add-on.
    preferences->setDedicatedServer(std::optional(server(catalogue::ServerType::DedicatedIp)));
    tracker->events.clear();
    model->buyPortForwardingButtonClicked();
    model->buyDedicatedIpButtonClicked();
    // Still the two pages from before, so neither click asked through the dialog.
    EXPECT_EQ(pages.size(), 2u);
    ASSERT_EQ(workspace->openedUrls.size(), 2u);
    EXPECT_EQ(
        workspace->openedUrls[1].rfind("https://www.example.test/applinks/portforwarding?", 0), 0u);
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"connection.details.dedicated.ip.title"});
    // The two clicks together track a single event.
    EXPECT_EQ(tracker->events.size(), 1u);

    (void)stores.defaults->set(preferences->key("isB2C"), false);
    // The add-on is still stored, so the false result comes from the isB2C setting alone.
    EXPECT_FALSE(model->hasPortForwardingAddon());
}

}  // namespace
}  // namespace qox::dashboard
