/*
 * Exercises the per-account settings against a defaults file in a temp folder and a recorded list
 * of notifications. The tests write through setters or straight into the defaults, then compare
 * what getters return with what lies stored. The key prefix comes from the user name and client id
 * held in that same store, so changing those mid-test moves the settings to other keys. The reset
 * tests also replace two process-wide hooks, the main queue and the appearance handler, so that
 * the order of effects can be observed, and put them back after each test.
 */
#include "core/preserved_preferences.h"

#include "platform/manual_main_queue.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace qox::core {
namespace {

using json = nlohmann::json;
using store_test::StoreFixture;
using store_test::TestServer;
using VPNProtocol = PreservedPreferences::VPNProtocol;
using AutoConnectVia = PreservedPreferences::AutoConnectVia;

class PreservedPreferencesTest : public ::testing::Test {
  protected:
    // Writes only the user name, which is enough to change the key prefix; the logged-in flag is
    // left alone. A failed ASSERT leaves this helper, not the test that called it.
    void signInAs(const std::string& name) {
        ASSERT_TRUE(defaults_.set("UserPreferences.vpnUsername", name).ok());
    }

    // Members are initialised in declaration order, so the fixture has to stay above the reference
    // that is bound to its store.
    StoreFixture fixture_;
    platform::UserDefaults& defaults_ = *fixture_.defaults;
};

TEST_F(PreservedPreferencesTest, KeysFollowTheSelectedAccount) {
    auto prefs = fixture_.preserved();
    // Without a user name the prefix is empty but the dot stays. The account list is keyed by
    // client id instead, which reads 0 when nothing is stored.
    EXPECT_EQ(prefs.key("enablePing"), ".enablePing");
    EXPECT_EQ(prefs.accountListKey(), "0.vpnAccounts");
    prefs.setEnablePing(true);
    EXPECT_EQ(defaults_.objectForKey(".enablePing"), json(true));

    // The existing object must follow the new name, so the prefix has to be worked out on each
    // call and not captured at construction.
    signInAs("alice");
    EXPECT_FALSE(prefs.enablePing());  // another account's set
    prefs.setEnablePing(true);
    EXPECT_EQ(defaults_.objectForKey("alice.enablePing"), json(true));
    ASSERT_TRUE(defaults_.set("UserPreferences.clientId", 77).ok());
    // The list goes under the client id, "77.vpnAccounts", although alice is the selected name.
    prefs.setVpnAccounts(std::vector{TestServer{"acc", "Account", false}});
    EXPECT_TRUE(defaults_.hasKey("77.vpnAccounts"));
    EXPECT_EQ(prefs.vpnAccounts<TestServer>().size(), 1u);
}

// A pointer to a member function converts to a std::function that takes the object first, which
// lets one loop drive every getter and setter in the table. For isB2C the write goes straight to
// its key.
TEST_F(PreservedPreferencesTest, DefaultTrueReadsStoreTrueAndKeepALaterFalse) {
    using Read = std::function<bool(PreservedPreferences&)>;
    using Write = std::function<void(PreservedPreferences&, bool)>;
    const std::vector<std::tuple<std::string, Read, Write>> settings = {
        {"allowVPNNotifications", &PreservedPreferences::allowVPNNotifications,
         &PreservedPreferences::setAllowVPNNotifications},
        {"launchOnStartUp", &PreservedPreferences::launchOnStartUp,
         &PreservedPreferences::setLaunchOnStartUp},
        {"automaticallyCheckForUpdate", &PreservedPreferences::automaticallyCheckForUpdate,
         &PreservedPreferences::setAutomaticallyCheckForUpdate},
        {"automaticProtocol", &PreservedPreferences::automaticProtocol,
         &PreservedPreferences::setAutomaticProtocol},
        {"connectToFallback", &PreservedPreferences::connectToFallback,
         &PreservedPreferences::setConnectToFallback},
        {"autoReconnectOnConnectionDrop", &PreservedPreferences::autoReconnectOnConnectionDrop,
         &PreservedPreferences::setAutoReconnectOnConnectionDrop},
        {"isB2C", &PreservedPreferences::isB2C,
         [&](PreservedPreferences& p, bool v) { (void)defaults_.set(p.key("isB2C"), v); }},
    };
    signInAs("alice");
    auto prefs = fixture_.preserved();
    for (const auto& [name, read, write] : settings) {
        // The key is missing here, so this read returns true and also stores it, which the next
        // check relies on.
        EXPECT_TRUE(read(prefs)) << name;
        EXPECT_EQ(defaults_.objectForKey("alice." + name), json(true)) << name;
        write(prefs, false);
        EXPECT_FALSE(read(prefs)) << name;
        // Guards against a getter that treats false like a missing key and puts true back on
        // reading.
        EXPECT_FALSE(read(prefs)) << name << " (second read)";
    }
    // A stored value of another kind is read, not replaced.
    ASSERT_TRUE(defaults_.set("alice.isB2C", "no").ok());
    // The default is stored only when the key is absent. Text is present but is no boolean, so the
    // read gives false and leaves "no" in place.
    EXPECT_FALSE(prefs.isB2C());
    EXPECT_EQ(defaults_.objectForKey("alice.isB2C"), json("no"));
}

TEST_F(PreservedPreferencesTest, ProtocolReadsFallBackToIPSec) {
    auto prefs = fixture_.preserved();
    // The kind of the stored value counts as well as its number: 4 and 1 map to protocols, 7 and
    // -1 are out of range, and text, a floating-point 3.0 and a boolean all end at IPSec.
    const std::vector<std::pair<json, VPNProtocol>> cases = {
        {json(4), VPNProtocol::WireGuard}, {json(1), VPNProtocol::IKEv2},
        {json(7), VPNProtocol::IPSec},     {json(-1), VPNProtocol::IPSec},
        {json("3"), VPNProtocol::IPSec},   {json(3.0), VPNProtocol::IPSec},
        {json(true), VPNProtocol::IPSec},
    };
    EXPECT_EQ(prefs.selectedProtocol(), VPNProtocol::IPSec);
    for (const auto& [stored, expected] : cases) {
        ASSERT_TRUE(defaults_.set(".selectedProtocol", stored).ok());
        EXPECT_EQ(prefs.selectedProtocol(), expected) << stored.dump();
    }
    // SDK names and titles are separate vocabularies. "IKEV" is the SDK's word and "IKEv2" the
    // title, and the SDK lookup refuses the title instead of guessing.
    EXPECT_EQ(PreservedPreferences::protocolFromSdkName("IKEV"), VPNProtocol::IKEv2);
    EXPECT_FALSE(PreservedPreferences::protocolFromSdkName("IKEv2"));
    EXPECT_FALSE(PreservedPreferences::protocolFromSdkName(std::nullopt));
    EXPECT_EQ(PreservedPreferences::protocolFromTitle("IKEv2"), VPNProtocol::IKEv2);
}

TEST_F(PreservedPreferencesTest, AutomaticProtocolTrueSelectsIPSecAndBothValuesPost) {
    auto prefs = fixture_.preserved();
    prefs.setSelectedProtocol(VPNProtocol::WireGuard);
    // Switching automatic off keeps the chosen protocol, while switching it on overwrites the
    // choice with IPSec, so WireGuard does not return by itself afterwards.
    prefs.setAutomaticProtocol(false);
    EXPECT_EQ(prefs.selectedProtocol(), VPNProtocol::WireGuard);
    prefs.setAutomaticProtocol(true);
    EXPECT_EQ(prefs.selectedProtocol(), VPNProtocol::IPSec);
    // Three setter calls but two posts: choosing a protocol posts nothing, and each automatic
    // change carries its new value as a bool. Another payload type would make any_cast throw.
    ASSERT_EQ(fixture_.posts.size(), 2u);
    EXPECT_EQ(fixture_.posts[0].name, PreservedPreferences::kAutomaticProtocolChanged);
    EXPECT_FALSE(std::any_cast<bool>(fixture_.posts[0].object));
    EXPECT_TRUE(std::any_cast<bool>(fixture_.posts[1].object));
}

TEST_F(PreservedPreferencesTest, FirstLoginTestGroupAndAutoConnectVia) {
    auto prefs = fixture_.preserved();
    // Reading has a side effect: the first call answers true and stores the text "FALSE", so the
    // second call already answers false.
    EXPECT_TRUE(prefs.firstLogin());
    EXPECT_FALSE(prefs.firstLogin());
    EXPECT_EQ(defaults_.stringForKey(".firstLogin"), "FALSE");

    ASSERT_TRUE(defaults_.set(".userTestGroup", "GroupB").ok());
    EXPECT_EQ(prefs.userTestGroup(), PreservedPreferences::TestGroup::GroupB);
    // The match is case-sensitive, so "groupb" is no group and the getter picks one and stores it.
    // The test cannot know which, hence it compares the stored text with the returned value.
    ASSERT_TRUE(defaults_.set(".userTestGroup", "groupb").ok());
    const auto drawn = prefs.userTestGroup();
    EXPECT_EQ(defaults_.stringForKey(".userTestGroup"), PreservedPreferences::rawValue(drawn));

    EXPECT_EQ(prefs.autoConnectVia(), AutoConnectVia::AutoSelect);
    prefs.setAutoConnectVia(AutoConnectVia::LastConnected);
    EXPECT_EQ(prefs.autoConnectVia(), AutoConnectVia::LastConnected);
    ASSERT_TRUE(defaults_.set(".autoConnectVia", "Nowhere").ok());
    EXPECT_EQ(prefs.autoConnectVia(), AutoConnectVia::AutoSelect);
    // Titles do not round-trip for every value: the title of Recommended comes back as AutoSelect,
    // the one of Location as itself.
    EXPECT_EQ(PreservedPreferences::autoConnectViaFromTitle(
                  PreservedPreferences::title(AutoConnectVia::Recommended)),
              AutoConnectVia::AutoSelect);
    EXPECT_EQ(PreservedPreferences::autoConnectViaFromTitle(
                  PreservedPreferences::title(AutoConnectVia::Location)),
              AutoConnectVia::Location);
}

TEST_F(PreservedPreferencesTest, PersonalizedServersAreStrictlyDecodedAndJoined) {
    auto prefs = fixture_.preserved();
    // Storing no map reads back as an empty map, whereas the undecodable bytes further down read
    // as no value at all. Callers can tell the two apart.
    prefs.setPersonalizeServer(std::nullopt);
    EXPECT_EQ(prefs.personalizeServer(), PersonalizedServerMap{});

    prefs.setPersonalizeServer(
        PersonalizedServerMap{{"pl", {{"a", true}, {"b", true}, {"c", false}}}});
    // Identifiers are joined with commas by their flag: a and b are liked, c is not. An unknown or
    // absent country code gives an empty text.
    EXPECT_EQ(prefs.likedServers("pl"), "a,b");
    EXPECT_EQ(prefs.dislikedServers("pl"), "c");
    EXPECT_EQ(prefs.likedServers("de"), "");
    EXPECT_EQ(prefs.likedServers(std::nullopt), "");

    // In turn: a flag that is text, an extra member, an object where a list belongs, an array at
    // the top, and a byte that is not JSON. None of them may yield a partly filled map.
    for (const std::string bad : {R"({"pl":[{"identifier":"a","liked":"yes"}]})",
                                  R"({"pl":[{"identifier":"a","liked":true,"class":"NSObject"}]})",
                                  R"({"pl":{"identifier":"a"}})", R"([1,2])", "\x01"}) {
        ASSERT_TRUE(
            defaults_
                .set(".personalizeServer", platform::UserDefaults::Bytes(bad.begin(), bad.end()))
                .ok());
        EXPECT_FALSE(prefs.personalizeServer()) << bad;
        EXPECT_EQ(prefs.likedServers("pl"), "") << bad;
    }
}

TEST_F(PreservedPreferencesTest, RecordSettingsAndTheirNotifications) {
    auto prefs = fixture_.preserved();
    const TestServer pl{"pl", "Poland", true};
    EXPECT_TRUE(prefs.recents<TestServer>().empty());
    prefs.setRecents(std::vector{pl});
    EXPECT_EQ(prefs.recents<TestServer>(), std::vector{pl});
    // Having no dedicated server is itself encoded, so the key stays. The ping time below behaves
    // differently: clearing it removes the key.
    prefs.setDedicatedServer<TestServer>(std::nullopt);
    EXPECT_FALSE(prefs.dedicatedServer<TestServer>());
    EXPECT_TRUE(defaults_.hasKey(".dedicatedServer"));  // the encoding of "none"
    prefs.setPingedAt(std::chrono::system_clock::now());
    prefs.setPingedAt(std::nullopt);
    EXPECT_FALSE(defaults_.hasKey(".pingedAt"));

    // The two ping time writes post nothing. The recents post carries the list in its exact vector
    // type; the dedicated server post has an empty payload because no server was set.
    ASSERT_EQ(fixture_.postedNames(),
              (std::vector<std::string>{"RecentsUpdated", "DedicatedIpUpdated"}));
    EXPECT_EQ(std::any_cast<std::vector<TestServer>>(fixture_.posts[0].object), std::vector{pl});
    EXPECT_FALSE(fixture_.posts[1].object.has_value());
}

TEST_F(PreservedPreferencesTest, SystemExtensionMissingFollowsTheSelectedProtocol) {
    auto prefs = fixture_.preserved();
    auto app = fixture_.appPreferences();
    // The columns are protocol, OpenVPN status, WireGuard status and the expected answer. Only
    // status 1 passes here, and only the extension the protocol needs is looked at: UDP with 2 and
    // 1 is missing, WireGuard with 1 and 1 is not, IKEv2 needs neither.
    const std::vector<std::tuple<VPNProtocol, std::int64_t, std::int64_t, bool>> cases = {
        {VPNProtocol::IKEv2, 0, 0, false},    {VPNProtocol::TCP, 1, 0, false},
        {VPNProtocol::UDP, 2, 1, true},       {VPNProtocol::WireGuard, 1, 1, false},
        {VPNProtocol::WireGuard, 1, 7, true},
    };
    for (const auto& [protocol, openVPN, wireGuard, missing] : cases) {
        prefs.setSelectedProtocol(protocol);
        // The two objects do not know each other, so the statuses reach the preserved preferences
        // through the defaults they share.
        app.setOpenVPNSystemExtensionStatus(static_cast<std::uint8_t>(openVPN));
        app.setWgSystemExtensionStatus(static_cast<std::uint8_t>(wireGuard));
        EXPECT_EQ(prefs.isSystemExtensionMissing(), missing) << static_cast<int>(protocol);
    }
}

// Gathers posts and appearance calls in one list, so a test can compare their order across both
// channels.
class ResetTest : public PreservedPreferencesTest {
  protected:
    void SetUp() override {
        // Queued work now waits until drain() is called, which lets a test look at the state
        // before and after it runs.
        platform::MainQueue::setBackend(queue_);
        // Reads the stored appearance at the moment of the call, so the event also shows that the
        // value was written before the handler ran.
        PreservedPreferences::setDarkAppearanceHandler([this] {
            events_.push_back("appearance:" +
                              std::to_string(defaults_.integerForKey("AppPreference.appearance")));
        });
        observer_ = fixture_.center.addScopedObserver(
            "", [this](const platform::Notification& n) { events_.push_back(n.name); });
    }
    // Both hooks are static and the handler captures this object, so they must be cleared before
    // it is destroyed or a later call would reach a dead fixture.
    void TearDown() override {
        PreservedPreferences::setDarkAppearanceHandler({});
        platform::MainQueue::setBackend(nullptr);
    }

    std::shared_ptr<platform::ManualMainQueue> queue_ =
        std::make_shared<platform::ManualMainQueue>();
    std::vector<std::string> events_;
    // Declared last so that it is destroyed first, before the list its callback appends to and the
    // notification center it observes.
    platform::NotificationCenter::ScopedObserver observer_;
};

TEST_F(ResetTest, WithoutAUserNameNothingChanges) {
    auto prefs = fixture_.preserved();
    prefs.setEnablePing(true);
    // With an empty user name the reset does nothing: the value under ".enablePing" survives, no
    // work is queued and nothing is posted.
    prefs.reset<TestServer>();
    EXPECT_TRUE(prefs.enablePing());
    EXPECT_EQ(queue_->drain(), 0u);
    EXPECT_TRUE(events_.empty());
}

TEST_F(ResetTest, ClearsSettingsKeepsHistoryAndUnfavouritesTheRecommendedServer) {
    signInAs("alice");
    ASSERT_TRUE(defaults_.set("UserPreferences.clientId", 5).ok());
    auto prefs = fixture_.preserved();
    auto app = fixture_.appPreferences();
    prefs.setRecents(std::vector{TestServer{"pl", "Poland", true}});
    prefs.setEnablePing(true);
    prefs.setAllowTrackerBlocker(true);
    prefs.setSelectedProtocol(VPNProtocol::WireGuard);
    prefs.setAutoConnectServer(std::optional(TestServer{"de", "Germany", false}));
    prefs.setAllowVPNNotifications(false);
    prefs.setRatedOnStore(true);
    prefs.setDialedProtocol(VPNProtocol::UDP);
    prefs.setVpnAccounts(std::vector{TestServer{"acc", "Account", false}});
    app.setRecommendedServer(std::optional(TestServer{"us", "USA", true}));
    // Drops the posts caused by the setup, such as the one from setRecents, so that only the
    // effects of the reset remain.
    events_.clear();

    prefs.reset<TestServer>();

    EXPECT_TRUE(prefs.recents<TestServer>().empty());
    EXPECT_FALSE(prefs.enablePing());
    EXPECT_FALSE(prefs.allowTrackerBlocker());
    EXPECT_EQ(prefs.selectedProtocol(), VPNProtocol::IPSec);
    EXPECT_FALSE(prefs.autoConnectServer<TestServer>());
    // Was false before the reset; with the key gone the default of true applies again.
    EXPECT_TRUE(prefs.allowVPNNotifications());
    // The rating, the dialed protocol and the account list outlive the reset.
    EXPECT_TRUE(prefs.ratedOnStore());
    EXPECT_EQ(prefs.dialedProtocol(), VPNProtocol::UDP);
    EXPECT_EQ(prefs.vpnAccounts<TestServer>().size(), 1u);
    // The recommended server belongs to the app preferences, not to alice's keys. The record is
    // kept and only its favourite mark is cleared.
    EXPECT_EQ(app.recommendedServer<TestServer>(), (TestServer{"us", "USA", false}));

    // The recents are cleared without a RecentsUpdated post, and the appearance handler has not
    // run yet because its call is still queued.
    EXPECT_EQ(events_,
              (std::vector<std::string>{"EngineRecommendedServerUpdated", "PreferencesRefreshed"}));
    EXPECT_EQ(queue_->drain(), 1u);
    // The handler found 2 in the store, the raw value of dark, before any other event was added.
    EXPECT_EQ(events_.back(), "appearance:2");
    EXPECT_EQ(app.appearance(), AppPreferences::Appearance::dark);
}

}  // namespace
}  // namespace qox::core
