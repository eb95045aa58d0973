#include "core/user_defaults_records.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

namespace qox::core {
namespace {

using json = nlohmann::json;
using platform::UserDefaults;
using store_test::StoreFixture;
using store_test::TestServer;

UserDefaults::Bytes bytesOf(const std::string& text) {
    return UserDefaults::Bytes(text.begin(), text.end());
}

class UserDefaultsRecordsTest : public ::testing::Test {
  protected:
    StoreFixture fixture_;
    UserDefaults& defaults_ = *fixture_.defaults;
    const TestServer a_{"pl", "Poland", true};
    const TestServer b_{"de", "Germany", false};
};

TEST_F(UserDefaultsRecordsTest, RecordsAndListsRoundTrip) {
    EXPECT_FALSE(decoded<TestServer>(defaults_, "never"));
    EXPECT_FALSE(decodedArray<TestServer>(defaults_, "never"));

    setEncoded(defaults_, std::optional(a_), "one");
    EXPECT_EQ(decoded<TestServer>(defaults_, "one"), a_);
    setEncodedArray(defaults_, std::optional(std::vector{a_, b_}), "list");
    EXPECT_EQ(decodedArray<TestServer>(defaults_, "list"), (std::vector{a_, b_}));

    // The stored forms: data holding JSON text; an array of such data.
    auto stored = json::parse(*defaults_.dataForKey("one"));
    EXPECT_EQ(stored, json(a_));
    EXPECT_EQ(defaults_.arrayForKey("list")->size(), 2u);
}

TEST_F(UserDefaultsRecordsTest, AnEmptyRecordIsStoredAsNullAndReadsAsNothing) {
    setEncoded(defaults_, std::optional(a_), "one");
    setEncoded<TestServer>(defaults_, std::nullopt, "one");
    EXPECT_EQ(defaults_.dataForKey("one"), bytesOf("null"));
    EXPECT_FALSE(decoded<TestServer>(defaults_, "one"));
}

TEST_F(UserDefaultsRecordsTest, NoListRemovesTheKeyAnEmptyListStaysAnEmptyArray) {
    setEncodedArray(defaults_, std::optional(std::vector<TestServer>{}), "list");
    EXPECT_EQ(defaults_.arrayForKey("list"), json::array());
    EXPECT_EQ(decodedArray<TestServer>(defaults_, "list"), std::vector<TestServer>{});

    setEncodedArray<TestServer>(defaults_, std::nullopt, "list");
    EXPECT_FALSE(defaults_.hasKey("list"));
    EXPECT_FALSE(decodedArray<TestServer>(defaults_, "list"));
}

TEST_F(UserDefaultsRecordsTest, UndecodableElementsAreLeftOutOthersKeepTheirOrder) {
    json array = json::array({UserDefaults::dataValue(bytesOf(json(a_).dump())),
                              UserDefaults::dataValue(bytesOf(R"({"id":"x"})")),  // old layout
                              UserDefaults::dataValue(bytesOf("\x01garbage")),
                              UserDefaults::dataValue(bytesOf("null")),
                              UserDefaults::dataValue(bytesOf(json(b_).dump()))});
    ASSERT_TRUE(defaults_.set("list", array).ok());
    EXPECT_EQ(decodedArray<TestServer>(defaults_, "list"), (std::vector{a_, b_}));
}

TEST_F(UserDefaultsRecordsTest, AnyElementThatIsNotDataSpoilsTheWholeList) {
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
    ASSERT_TRUE(defaults_.set("damaged", bytesOf(R"({"id":"pl","name":)")).ok());
    EXPECT_FALSE(decoded<TestServer>(defaults_, "damaged"));
    ASSERT_TRUE(defaults_.set("mistyped", bytesOf(R"({"id":1,"name":"x","favorite":false})")).ok());
    EXPECT_FALSE(decoded<TestServer>(defaults_, "mistyped"));
}

TEST_F(UserDefaultsRecordsTest, ARecordThatCannotBeEncodedRemovesTheKeyOrIsLeftOut) {
    const TestServer broken{"pl", "\xff\xfe", false};  // not UTF-8: no JSON text exists for it
    setEncoded(defaults_, std::optional(a_), "one");
    setEncoded(defaults_, std::optional(broken), "one");
    EXPECT_FALSE(defaults_.hasKey("one"));

    setEncodedArray(defaults_, std::optional(std::vector{a_, broken, b_}), "list");
    EXPECT_EQ(decodedArray<TestServer>(defaults_, "list"), (std::vector{a_, b_}));
}

}  // namespace
}  // namespace qox::core
