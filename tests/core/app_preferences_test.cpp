/*
 * Checks typed preferences kept in a defaults store and a keychain, with some fallbacks taken from
 * the deployment config. Tests write either through the setters or straight into the defaults, and
 * read back through the getters. The main rule is that a record which is missing or does not
 * decode reads as absent or as its default, with no error to the caller. Direct writes supply the
 * incomplete and mistyped values that the typed setters do not take.
 */
#include "core/app_preferences.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

namespace qox::core {
namespace {

using json = nlohmann::json;
using store_test::StoreFixture;
using store_test::TestServer;
using LastConnection = AppPreferences::LastConnection<TestServer>;

// A minimal type for activeDomain to decode into. The JSON library finds the friend functions
// through the argument type, and at() throws on a missing key, which is what makes a record
// without both fields undecodable.
struct TestDomain {
    std::string authTokenUrl;
    std::string servicesUrl;
    friend void from_json(const json& value, TestDomain& domain) {
        domain.authTokenUrl = value.at("authTokenUrl").get<std::string>();
        domain.servicesUrl = value.at("servicesUrl").get<std::string>();
    }
    friend void to_json(json& value, const TestDomain& domain) {
        value = {{"authTokenUrl", domain.authTokenUrl}, {"servicesUrl", domain.servicesUrl}};
    }
};

class AppPreferencesTest : public ::testing::Test {
  protected:
    // Each call makes a new object over the same fixture stores. The two hosts in the config are
    // what activeDomain falls back to, and the callback supplies the third field of the default
    // update record.
    AppPreferences preferences() {
        auto config = std::make_shared<platform::DeploymentConfig>(
            json{{"auth_host", "auth.example.test"}, {"api_host", "api.example.test"}});
        return AppPreferences(fixture_.defaults, fixture_.appKeychain, fixture_.center,
                              fixture_.bundle, config,
                              [] { return std::string("https://support.example.test/?v=1"); });
    }
    // Stores the record as the bytes of its JSON text, the form the getters parse. An ASSERT in a
    // helper leaves only the helper, so after a failed write the calling test still goes on.
    void storeJson(const std::string& key, const json& value) {
        const std::string text = value.dump();
        ASSERT_TRUE(
            defaults_.set(key, platform::UserDefaults::Bytes(text.begin(), text.end())).ok());
    }

    StoreFixture fixture_;
    // Bound to the object that fixture_ holds, so it must be declared after fixture_; members are
    // initialised in the order of their declaration.
    platform::UserDefaults& defaults_ = *fixture_.defaults;
};

TEST_F(AppPreferencesTest, EmptyStoreDefaults) {
    auto prefs = preferences();
    EXPECT_EQ(prefs.updateAvailable(),
              (AppPreferences::UpdateAvailable{"2.5.0", "2.5.0",
                                               "https://support.example.test/?v=1", ""}));
    EXPECT_EQ(prefs.appearance(), AppPreferences::Appearance::system);
    auto domain = prefs.activeDomain<TestDomain>();
    EXPECT_EQ(domain.authTokenUrl, "auth.example.test");
    EXPECT_EQ(domain.servicesUrl, "api.example.test");
    // Absence takes different forms below: nullopt from the optional getters, an empty string for
    // a token and 0 for the extension status.
    EXPECT_FALSE(prefs.lastConnection<TestServer>());
    EXPECT_FALSE(prefs.onGoingConnectionId());
    EXPECT_FALSE(prefs.appInstallTime());
    EXPECT_EQ(prefs.apiAccessToken("user"), "");
    EXPECT_EQ(prefs.wgSystemExtensionStatus(), 0);
    EXPECT_FALSE(prefs.countries<TestServer>());
}

TEST_F(AppPreferencesTest, StoredRecordsWinOverDefaults) {
    auto prefs = preferences();
    const AppPreferences::UpdateAvailable update{"3.0", "2.9", "https://notes", "https://pkg"};
    prefs.setUpdateAvailable(update);
    EXPECT_EQ(prefs.updateAvailable(), update);
    storeJson("AppPreference.activeDomain", {{"authTokenUrl", "a"}, {"servicesUrl", "s"}});
    EXPECT_EQ(prefs.activeDomain<TestDomain>().servicesUrl, "s");
    storeJson("AppPreference.updateAvailable", {{"availableVersion", "3.0"}});  // incomplete
    // The partial record has overwritten the good one, and three of its four fields are missing.
    // It is dropped as a whole: the result is the default 2.5.0, not the stored 3.0 filled up with
    // defaults.
    EXPECT_EQ(prefs.updateAvailable().availableVersion, "2.5.0");
}

TEST_F(AppPreferencesTest, LastConnectionOptionalAndRequiredKeys) {
    // Each variant below is this record with one change, so a failed read can be put down to that
    // change alone.
    const json complete = {{"selectedInterface", "Recent"},
                           {"connectVia", "Country"},
                           {"selectedInterfaceScreen", "Dashboard"},
                           {"connectionInitiatedBy", "User"},
                           {"server", {{"id", "pl"}, {"name", "Poland"}, {"favorite", true}}},
                           {"nasIdentifier", "nas-1"},
                           {"dialedWithQRServer", false},
                           {"isDialedWithOVPNObfuscatedServer", true}};
    auto prefs = preferences();
    storeJson("AppPreference.lastConnection", complete);
    auto read = prefs.lastConnection<TestServer>();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->connectVia, ConnectVia::Country);
    EXPECT_EQ(read->server.name, "Poland");
    EXPECT_EQ(read->nasIdentifier, "nas-1");

    // nasIdentifier is the one key that may be missing: the record still decodes and the field is
    // nullopt. The loop after this removes each of the other seven in turn, and each time the
    // whole record is refused.
    json withoutNas = complete;
    withoutNas.erase("nasIdentifier");
    storeJson("AppPreference.lastConnection", withoutNas);
    read = prefs.lastConnection<TestServer>();
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->nasIdentifier);

    for (const char* required :
         {"selectedInterface", "connectVia", "selectedInterfaceScreen", "connectionInitiatedBy",
          "server", "dialedWithQRServer", "isDialedWithOVPNObfuscatedServer"}) {
        json missing = complete;
        missing.erase(required);
        storeJson("AppPreference.lastConnection", missing);
        EXPECT_FALSE(prefs.lastConnection<TestServer>()) << required;
    }
    // A key with a wrong value also voids the record: an unknown enum text, text for a flag, a
    // number for text, and a server without all its fields. So nasIdentifier may be absent but not
    // mistyped.
    for (const auto& [key, bad] :
         std::vector<std::pair<std::string, json>>{{"connectVia", "Planet"},
                                                   {"dialedWithQRServer", "yes"},
                                                   {"nasIdentifier", 7},
                                                   {"server", {{"id", "pl"}}}}) {
        json wrong = complete;
        wrong[key] = bad;
        storeJson("AppPreference.lastConnection", wrong);
        EXPECT_FALSE(prefs.lastConnection<TestServer>()) << key;
    }

    LastConnection written{SelectedInterface::Favorite,
                           ConnectVia::City,
                           SelectedInterfaceScreen::Location,
                           ConnectionInitiatedBy::AutoReconnect,
                           TestServer{"de", "Berlin", false},
                           std::nullopt,
                           true,
                           false};
    prefs.setLastConnection(std::optional(written));
    EXPECT_EQ(prefs.lastConnection<TestServer>(), written);
    // nullopt is written by leaving the key out, not as a JSON null, which matches the optional
    // case of the reader.
    EXPECT_FALSE(json::parse(*defaults_.dataForKey("AppPreference.lastConnection"))
                     .contains("nasIdentifier"));
}

TEST_F(AppPreferencesTest, ExtensionStatusIsStoredBeforeObserversHearOfIt) {
    auto prefs = preferences();
    std::vector<std::pair<bool, std::int64_t>> heard;  // (ready flag, stored value seen)
    // The registration lasts as long as this variable. It is declared after heard and prefs, which
    // the callback uses, so it is destroyed before them.
    auto observer = fixture_.center.addScopedObserver(
        AppPreferences::kExtensionStatusChanged, [&](const platform::Notification& note) {
            // Reads the status from inside the notification. If the setter posted before it
            // stored, the pairs would hold the old values 0 and 1 instead of 1 and 3.
            heard.emplace_back(std::any_cast<bool>(note.object), prefs.wgSystemExtensionStatus());
        });
    prefs.setWgSystemExtensionStatus(1);
    prefs.setWgSystemExtensionStatus(3);
    EXPECT_EQ(heard, (std::vector<std::pair<bool, std::int64_t>>{{true, 1}, {false, 3}}));
    prefs.setOpenVPNSystemExtensionStatus(1);
    EXPECT_EQ(prefs.openVPNSystemExtensionStatus(), 1);
}

TEST_F(AppPreferencesTest, DataStoreVersionSticksOnceStored) {
    auto prefs = preferences();
    // The first read also stores the value it falls back to, which is why the plain key holds 3
    // right after it.
    EXPECT_EQ(prefs.dataStoreVersion(), 3);
    EXPECT_EQ(defaults_.integerForKey("AppPreference.dataStoreVersion"), 3);
    prefs.setDataStoreVersion(0);  // a stored 0 counts as absent
    EXPECT_EQ(prefs.dataStoreVersion(), 3);
    prefs.setDataStoreVersion(2);
    EXPECT_EQ(prefs.dataStoreVersion(), 2);
}

TEST_F(AppPreferencesTest, AppearanceOutsideTheCasesFallsBackByTitle) {
    auto prefs = preferences();
    prefs.setAppearance(AppPreferences::Appearance::light);
    EXPECT_EQ(prefs.appearance(), AppPreferences::Appearance::light);
    // No title is the lower-case text "light" in the shipped tables, so the fallback is dark.
    for (std::int64_t raw : {3, -1}) {
        // Written straight into the defaults, because the setter takes the enum and these numbers
        // are none of its cases.
        ASSERT_TRUE(defaults_.set("AppPreference.appearance", raw).ok());
        // Comparing with the title conversion as well as with dark checks how the fallback is
        // reached, not only where it ends.
        EXPECT_EQ(prefs.appearance(), AppPreferences::appearanceFromTitle("light")) << raw;
        EXPECT_EQ(prefs.appearance(), AppPreferences::Appearance::dark) << raw;
    }
    EXPECT_EQ(AppPreferences::allAppearanceTitles().size(), 3u);
}

TEST_F(AppPreferencesTest, TokensAndPerAccountKeys) {
    auto prefs = preferences();
    // The item key is a fixed prefix followed by the account name. A name without an item of its
    // own reads as an empty token.
    ASSERT_TRUE(fixture_.appKeychain->set("PRODUCTION_API_user", "tok").ok());
    EXPECT_EQ(prefs.apiAccessTokenItemKey("user"), "PRODUCTION_API_user");
    EXPECT_EQ(prefs.apiAccessToken("user"), "tok");
    EXPECT_EQ(prefs.apiAccessToken("dialer-api/user"), "");

    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    // No username is stored yet, so the account part of the key is empty and the key starts with
    // the dot. Once "bob" is stored the getter looks under "bob.appInstallTime", and the date
    // saved here is no longer found.
    ASSERT_TRUE(defaults_.set(".appInstallTime", when).ok());
    EXPECT_EQ(prefs.appInstallTime(), when);
    ASSERT_TRUE(defaults_.set("UserPreferences.vpnUsername", "bob").ok());
    EXPECT_FALSE(prefs.appInstallTime());
    // The key is now the right one but holds text, and a value of the wrong type reads as absent.
    ASSERT_TRUE(defaults_.set("bob.appInstallTime", "not a date").ok());
    EXPECT_FALSE(prefs.appInstallTime());
}

}  // namespace
}  // namespace qox::core
