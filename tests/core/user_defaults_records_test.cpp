/*
 * Checks how typed records are kept in the defaults as JSON data, and what survives when the
 * defaults file itself is damaged. The record tests write with the encoding helpers or plant raw
 * values, then read back through the decoders. The damage tests seed a signed-in store, change its
 * file on disk, open a second store on the same path with a log callback, and compare the result
 * with the values read before the damage. The copy kept beside the file with the suffix
 * ".previous" is part of that recovery and is checked too.
 */
#include "core/user_defaults_records.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace qox::core {
namespace {

using json = nlohmann::json;
using platform::UserDefaults;
using store_test::StoreFixture;
using store_test::TestServer;

// Copies the characters one for one, without JSON quoting, so a test can plant bytes that the
// encoder would never produce.
UserDefaults::Bytes bytesOf(const std::string& text) {
    return UserDefaults::Bytes(text.begin(), text.end());
}

// The two sample records differ in every field, so a swapped or mixed-up element cannot compare
// equal.
class UserDefaultsRecordsTest : public ::testing::Test {
  protected:
    StoreFixture fixture_;
    UserDefaults& defaults_ = *fixture_.defaults;
    const TestServer a_{"pl", "Poland", true};
    const TestServer b_{"de", "Germany", false};
};

TEST_F(UserDefaultsRecordsTest, RecordsAndListsRoundTrip) {
    // A missing key gives no value, which callers can tell from an empty record or an empty list.
    EXPECT_FALSE(decoded<TestServer>(defaults_, "never"));
    EXPECT_FALSE(decodedArray<TestServer>(defaults_, "never"));

    setEncoded(defaults_, std::optional(a_), "one");
    // Comparing an optional with a plain value also fails when the optional is empty, so no
    // separate presence check is needed.
    EXPECT_EQ(decoded<TestServer>(defaults_, "one"), a_);
    setEncodedArray(defaults_, std::optional(std::vector{a_, b_}), "list");
    EXPECT_EQ(decodedArray<TestServer>(defaults_, "list"), (std::vector{a_, b_}));

    // The stored forms: data holding JSON text; an array of such data.
    auto stored = json::parse(*defaults_.dataForKey("one"));
    // The record is encoded once and stored as data. In a list every record is its own data
    // element, which is what allows one bad element to be dropped by itself.
    EXPECT_EQ(stored, json(a_));
    EXPECT_EQ(defaults_.arrayForKey("list")->size(), 2u);
}

TEST_F(UserDefaultsRecordsTest, AnEmptyRecordIsStoredAsNullAndReadsAsNothing) {
    setEncoded(defaults_, std::optional(a_), "one");
    // The key stays and holds the four bytes of "null", so the earlier record is overwritten and
    // cannot be read again.
    setEncoded<TestServer>(defaults_, std::nullopt, "one");
    EXPECT_EQ(defaults_.dataForKey("one"), bytesOf("null"));
    EXPECT_FALSE(decoded<TestServer>(defaults_, "one"));
}

TEST_F(UserDefaultsRecordsTest, NoListRemovesTheKeyAnEmptyListStaysAnEmptyArray) {
    // Lists differ from single records: an empty list is stored as an array, while no list at all
    // removes the key.
    setEncodedArray(defaults_, std::optional(std::vector<TestServer>{}), "list");
    EXPECT_EQ(defaults_.arrayForKey("list"), json::array());
    EXPECT_EQ(decodedArray<TestServer>(defaults_, "list"), std::vector<TestServer>{});

    setEncodedArray<TestServer>(defaults_, std::nullopt, "list");
    EXPECT_FALSE(defaults_.hasKey("list"));
    EXPECT_FALSE(decodedArray<TestServer>(defaults_, "list"));
}

TEST_F(UserDefaultsRecordsTest, UndecodableElementsAreLeftOutOthersKeepTheirOrder) {
    // Of the five elements only the first and the last decode. The record without a name, the
    // garbage and the null are skipped, leaving Poland and then Germany.
    json array = json::array({UserDefaults::dataValue(bytesOf(json(a_).dump())),
                              UserDefaults::dataValue(bytesOf(R"({"id":"x"})")),  // old layout
                              UserDefaults::dataValue(bytesOf("\x01garbage")),
                              UserDefaults::dataValue(bytesOf("null")),
                              UserDefaults::dataValue(bytesOf(json(b_).dump()))});
    ASSERT_TRUE(defaults_.set("list", array).ok());
    EXPECT_EQ(decodedArray<TestServer>(defaults_, "list"), (std::vector{a_, b_}));
}

TEST_F(UserDefaultsRecordsTest, AnyElementThatIsNotDataSpoilsTheWholeList) {
    // The previous test drops data that cannot be decoded; here an element is not data at all, and
    // the valid record beside it is lost with the list.
    for (const json& intruder : {json("text"), json(7), json::object(), json(nullptr)}) {
        json array = json::array({UserDefaults::dataValue(bytesOf(json(a_).dump())), intruder});
        ASSERT_TRUE(defaults_.set("list", array).ok());
        EXPECT_FALSE(decodedArray<TestServer>(defaults_, "list")) << intruder.dump();
    }
}

TEST_F(UserDefaultsRecordsTest, WrongKindsAndDamagedDataReadAsNothing) {
    ASSERT_TRUE(defaults_.set("text", "not data").ok());
    EXPECT_FALSE(decoded<TestServer>(defaults_, "text"));
    EXPECT_FALSE(decodedArray<TestServer>(defaults_, "text"));
    // Cut off in the middle of the text, so parsing fails. The failure has to show as an empty
    // result, not as an exception in the caller.
    ASSERT_TRUE(defaults_.set("damaged", bytesOf(R"({"id":"pl","name":)")).ok());
    EXPECT_FALSE(decoded<TestServer>(defaults_, "damaged"));
    // Valid JSON with a number where the record expects text: the conversion of the id fails, and
    // no half-filled record comes back.
    ASSERT_TRUE(defaults_.set("mistyped", bytesOf(R"({"id":1,"name":"x","favorite":false})")).ok());
    EXPECT_FALSE(decoded<TestServer>(defaults_, "mistyped"));
}

TEST_F(UserDefaultsRecordsTest, ARecordThatCannotBeEncodedRemovesTheKeyOrIsLeftOut) {
    const TestServer broken{"pl", "\xff\xfe", false};  // not UTF-8: no JSON text exists for it
    setEncoded(defaults_, std::optional(a_), "one");
    // nlohmann::json refuses to dump text that is not UTF-8. The valid record written just before
    // must not stay behind as if it were the new value, so the key is removed.
    setEncoded(defaults_, std::optional(broken), "one");
    EXPECT_FALSE(defaults_.hasKey("one"));

    // In a list only the record that cannot be encoded is left out, and its neighbours keep their
    // order.
    setEncodedArray(defaults_, std::optional(std::vector{a_, broken, b_}), "list");
    EXPECT_EQ(decodedArray<TestServer>(defaults_, "list"), (std::vector{a_, b_}));
}

// A signed-in user's store with values of every kind.
void seedSignedInStore(StoreFixture& fixture) {
    {
        auto user = fixture.user();
        user->setLoggedIn(true);
        // This name is the prefix of the per-account keys written further down.
        user->setVpnUsername("vpn-user");
        user->setEmail("user@qox.test");
        user->setClientId(42);
        user->setSupportTicketNo("T-1");
        auto preferences = fixture.appPreferences();
        preferences.setAppearance(AppPreferences::Appearance::light);
        preferences.setPreferredLanguageCode("pl");
        preferences.setManualDisconnectionCount(3);
        preferences.setRecommendedServer(std::optional(TestServer{"pl", "Poland", true}));
        setEncoded(*fixture.defaults, std::optional(TestServer{"de", "Germany", false}),
                   "vpn-user.connectedServer");
        setEncodedArray(*fixture.defaults,
                        std::optional(std::vector{TestServer{"fr", "France", false}}),
                        "vpn-user.recents");
        // Adds a date to the text, numbers, flags and data already stored. It is also the last
        // write of the seeding, so it is the value a copy one write behind may lack.
        ASSERT_TRUE(fixture.defaults
                        ->set("AppPreference.appInstallTime",
                              UserDefaults::Date(std::chrono::seconds(1'700'000'000)))
                        .ok());
    }
}

// A signed-in user's store, damaged one key at a time: the damaged key reads its default, every
// other key stays, the user stays signed in, and nothing is set aside.
TEST(DamagedStoreTest, OneDamagedValueFallsBackAlone) {
    StoreFixture fixture;
    seedSignedInStore(fixture);
    const std::string path = fixture.folder + "/defaults.json";
    // What the undamaged file reads back as, registered defaults aside.
    const json stored = UserDefaults(path).dictionaryRepresentation();
    // The file's own form, with its tagged values, is what gets damaged below, while `stored`
    // holds the decoded values that the reopened store is compared with.
    const json onDisk = json::parse(std::ifstream(path));
    // Keeps the loop below from passing with next to nothing checked if the seeding ever stored
    // too little.
    ASSERT_GE(onDisk.size(), 10u);

    const std::vector<json> damages = {
        json::parse(R"({"$data": "*** not base64 ***"})"),  // the reported case
        json::parse(R"({"$date": "yesterday"})"),           // a date that is no number
        json::parse(R"({"$what": 1})"),                     // an unknown tag
        json::parse(R"([1, {"$data": "%%"}])"),             // damage inside a list
        json::parse(R"({"inner": {"$oops": true}})"),       // an unescaped key in a dictionary
    };
    for (const auto& [key, value] : onDisk.items()) {
        (void)value;
        for (const auto& damage : damages) {
            SCOPED_TRACE(key + " = " + damage.dump());
            // Starts from the intact file every time, so damages never pile up and exactly one key
            // is bad.
            json damaged = onDisk;
            damaged[key] = damage;
            std::ofstream(path, std::ios::trunc) << damaged.dump();

            std::vector<std::string> logged;
            // The log must outlive the store whose callback refers to it, hence it is declared
            // first.
            auto reopened = std::make_shared<UserDefaults>(
                path, [&logged](const std::string& line) { logged.push_back(line); });
            EXPECT_FALSE(reopened->hasKey(key));
            // Even when only an inner element is bad, the whole top-level key is expected to go,
            // not just that element.
            json expected = stored;
            expected.erase(key);
            EXPECT_EQ(reopened->dictionaryRepresentation(), expected);
            // Losing the flag itself reads as signed out, its default. Damage to another key must
            // not sign the user out. The store is compared before this because building a User can
            // remove keys from it.
            EXPECT_EQ(
                User(reopened, fixture.userKeychain, fixture.center, fixture.bundle).loggedIn(),
                key != "UserPreferences.loggedIn");
            // One bad key gives exactly one message, and the message names the key.
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_NE(logged[0].find(key), std::string::npos) << logged[0];
            for (const auto& entry : std::filesystem::directory_iterator(fixture.folder))
                EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos);
        }
    }
}

// A signed-in user's store cut short from outside (a file system's crash, a copy): the user
// stays signed in and every value the last good copy or the readable part holds is kept.
TEST(DamagedStoreTest, ACutFileKeepsTheLastGoodCopyAndTheReadablePart) {
    StoreFixture fixture;
    seedSignedInStore(fixture);
    const std::string path = fixture.folder + "/defaults.json";
    const json stored = UserDefaults(path).dictionaryRepresentation();
    const auto read = [](const std::string& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Both texts are kept in memory because every round below empties the folder.
    const std::string whole = read(path);
    const std::string copy = read(path + ".previous");
    ASSERT_FALSE(copy.empty()) << "no last good copy beside the store";

    struct Case {
        double cutAt;
        bool withCopy;
    };
    // At 1 % hardly anything of the file is readable, so the copy has to supply the values. The
    // last case has no copy and depends on the readable part alone.
    for (const auto& [cutAt, withCopy] :
         std::vector<Case>{{0.01, true}, {0.5, true}, {0.99, true}, {0.99, false}}) {
        SCOPED_TRACE(std::to_string(cutAt) + (withCopy ? " with the copy" : " without it"));
        // Removes what the previous round's recovery wrote back, so that no case can profit from
        // an earlier one.
        for (const auto& entry : std::filesystem::directory_iterator(fixture.folder)) {
            std::filesystem::remove(entry.path());
        }
        // The cast rounds down: a file of 1001 bytes cut at 0.5 keeps its first 500.
        std::ofstream(path) << whole.substr(0, static_cast<std::size_t>(cutAt * whole.size()));
        if (withCopy) std::ofstream(path + ".previous") << copy;

        std::vector<std::string> logged;
        const json recovered = UserDefaults(path, [&](const std::string& line) {
                                   logged.push_back(line);
                               }).dictionaryRepresentation();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("recovered"), std::string::npos) << logged[0];
        // Recovery may lose a value but must not alter one: whatever comes back has to equal what
        // was stored.
        for (const auto& [key, value] : recovered.items()) EXPECT_EQ(value, stored[key]) << key;
        // The copy is one write behind the file: at most the last value written is missing.
        // Without it, at most the member the cut went through.
        EXPECT_GE(recovered.size() + (withCopy ? 1 : 2), stored.size());

        // Written back at once: the next start reads it as it is, with nothing to say.
        std::vector<std::string> later;
        auto reopened = std::make_shared<UserDefaults>(
            path, [&](const std::string& line) { later.push_back(line); });
        EXPECT_EQ(reopened->dictionaryRepresentation(), recovered);
        EXPECT_TRUE(later.empty());
        // Holds for every cut, since the flag is one of the first values seeded and so is in the
        // copy and in the first 99 % of the file.
        EXPECT_TRUE(
            User(reopened, fixture.userKeychain, fixture.center, fixture.bundle).loggedIn());
    }
}

// What sign-out and clearing the preferences remove is gone from the last good copy as well: a
// file cut afterwards, wherever the cut falls, is rebuilt without it.
TEST(DamagedStoreTest, WhatIsForgottenNeverComesBackFromTheLastGoodCopy) {
    using store_test::Forgotten;
    struct Case {
        const char* label;
        std::function<void(StoreFixture&)> forget;
        std::vector<Forgotten> forgotten;
        bool signedIn;
    };
    // A null asks for the key to be gone. Where sign-out writes a new value instead, the old one
    // is listed: the client id becomes 0 and the flag false, so the keys may exist but must not
    // hold 42 or true.
    const std::vector<Case> cases = {
        {"sign-out",
         [](StoreFixture& fixture) { fixture.user()->signOut(); },
         {{"UserPreferences.loggedIn", true},
          {"UserPreferences.email", nullptr},
          {"UserPreferences.vpnUsername", nullptr},
          {"UserPreferences.clientId", 42}},
         false},
        {"clearing the preferences",
         [](StoreFixture& fixture) { fixture.preserved().reset<TestServer>(); },
         {{"vpn-user.recents", nullptr}, {"vpn-user.enablePing", nullptr}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder and store for each case, so one action cannot hide what the other leaves
        // behind.
        StoreFixture fixture;
        seedSignedInStore(fixture);
        // Gives clearing the preferences a second key to forget, written right before the action
        // so that the value is still recent in the file and its copy.
        ASSERT_TRUE(fixture.defaults->set("vpn-user.enablePing", true).ok());
        c.forget(fixture);
        const std::string path = fixture.folder + "/defaults.json";
        store_test::expectForgottenAfterAnyCut(path, c.forgotten);
        // Opens what the helper left on disk after its last round, the store rebuilt from a file
        // without its closing brace, and not the file as the action wrote it.
        auto reopened = std::make_shared<UserDefaults>(path);
        EXPECT_EQ(User(reopened, fixture.userKeychain, fixture.center, fixture.bundle).loggedIn(),
                  c.signedIn);
    }
}

}  // namespace
}  // namespace qox::core
