/*
 * Checks how the chosen language is read at launch, switched, stored, announced and applied to
 * text lookups. Each test builds a manager over real string tables in a temporary folder and
 * observes it through the preferences, the posted notifications and the captured log lines. The
 * log is part of what is tested: it shows how often one-time work ran and which route a lookup
 * took. Preferences must be written before launch() to count as the stored language.
 */
#include "core/language_manager.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include "../platform/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qox::core {
namespace {

class LanguageManagerTest : public ::testing::Test {
  protected:
    // Polish lacks only.en and has a text equal to its key, while German has a folder but is not
    // selectable. Each difference drives one of the cases below.
    void SetUp() override {
        temp_.write("resources/en.lproj/a.json", R"({"hello":"Hello","only.en":"English only"})");
        temp_.write("resources/pl.lproj/a.json", R"({"hello":"Cześć","same":"same"})");
        temp_.write("resources/de.lproj/a.json", R"({"hello":"Hallo"})");  // not offered
        localizer_ = std::make_shared<Localizer>(
            std::make_shared<platform::Bundle>((temp_.path() / "resources").string(), temp_.str()));
        defaults_ = std::make_shared<platform::UserDefaults>(temp_.str() + "/defaults.json");
        observer_ = center_.addScopedObserver(
            LanguageManager::kLanguageDidChangeNotification,
            [this](const platform::Notification& note) { posted_.push_back(note.userInfo); });
        // The sink is global and captures this fixture, so TearDown must put the old one back.
        // Otherwise later log lines would be written into a destroyed object.
        previousSink_ =
            platform::Log::setSink([this](std::string_view line) { lines_.emplace_back(line); });
    }
    void TearDown() override { platform::Log::setSink(previousSink_); }

    // Managers from one test share the once_ tokens, so a relaunch does not reset the one-time
    // work.
    std::unique_ptr<LanguageManager> launch() {
        return std::make_unique<LanguageManager>(defaults_, center_, localizer_, once_);
    }

    long count(std::string_view text) const {
        return std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    platform::testing::TempDir temp_;
    std::shared_ptr<Localizer> localizer_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    // Declared before observer_, so the observer is destroyed while the center still exists.
    platform::NotificationCenter center_;
    platform::NotificationCenter::ScopedObserver observer_;
    OnceTokens once_;
    std::vector<nlohmann::json> posted_;
    std::vector<std::string> lines_;
    platform::Log::Sink previousSink_;
};

TEST_F(LanguageManagerTest, LaunchAppliesTheStoredLanguageAndSwitchingStoresBothKeys) {
    defaults_->set(LanguageManager::kPreferredLanguageCodeKey, "pl");
    auto manager = launch();
    EXPECT_EQ(manager->currentLanguage(), "pl");
    EXPECT_EQ(LanguageManager::languageOverride(*localizer_), "pl");
    EXPECT_EQ(localizer_->string("hello"), "Cześć");

    // The region is cut off before anything is stored, so both keys and the notification carry en
    // rather than en-GB.
    ASSERT_TRUE(manager->setCurrentLanguage("en-GB"));
    EXPECT_EQ(defaults_->stringForKey(LanguageManager::kPreferredLanguageCodeKey), "en");
    EXPECT_EQ(defaults_->stringForKey(LanguageManager::kDefaultsKey), "en");
    EXPECT_EQ(LanguageManager::languageOverride(*localizer_), "en");
    // A single entry, although the language was applied twice: launching posts no notification.
    EXPECT_EQ(posted_, (std::vector<nlohmann::json>{{{"language", "en"}}}));
    EXPECT_EQ(localizer_->string("hello"), "Hello");
    // The one-time switch to traced lookups ran once, though the language was set twice.
    EXPECT_EQ(count("[DispatchQueue.once] Executing block"), 1);
    EXPECT_EQ(count(">>> ENTERING ONCE BLOCK"), 1);
    EXPECT_EQ(count("[Bundle Ext] setLanguage called with:"), 2);
    EXPECT_EQ(count("Associated language"), 2);
}

TEST_F(LanguageManagerTest, TheSameLanguageChangesNothing) {
    defaults_->set(LanguageManager::kPreferredLanguageCodeKey, "pl");
    auto manager = launch();
    // Launching logs lines of its own. Clearing them lets the exact comparison below cover the
    // setter alone.
    lines_.clear();
    ASSERT_TRUE(manager->setCurrentLanguage("pl"));
    EXPECT_EQ(lines_,
              std::vector<std::string>{
                  "LanguageManager: SET - Attempted to set same language 'pl'. No change."});
    // The key is still absent, so neither launching nor the repeated set wrote it.
    EXPECT_FALSE(defaults_->hasKey(LanguageManager::kDefaultsKey));
    EXPECT_TRUE(posted_.empty());
}

TEST_F(LanguageManagerTest, OnlyOfferedCodesAreEverApplied) {
    auto manager = launch();  // nothing stored: "en"
    EXPECT_EQ(manager->currentLanguage(), "en");
    // The folder for de exists and is still refused, so presence on disk is not what decides. PL
    // shows that case matters, and x-pl is reduced to its first piece, x.
    for (const char* code : {"de", "../pl.lproj/..", "PL", "x-pl"}) {
        EXPECT_FALSE(manager->setCurrentLanguage(code)) << code;
    }
    EXPECT_EQ(LanguageManager::languageOverride(*localizer_), "en");
    EXPECT_TRUE(posted_.empty());
    EXPECT_FALSE(defaults_->hasKey(LanguageManager::kDefaultsKey));

    // A code put into the defaults by hand is not applied at launch: texts stay English.
    defaults_->set(LanguageManager::kPreferredLanguageCodeKey, "de");
    auto relaunched = launch();
    // No override is in force at all, which is different from an override of en. Lookups then take
    // the fallback route that the log count confirms.
    EXPECT_EQ(LanguageManager::languageOverride(*localizer_), std::nullopt);
    EXPECT_EQ(localizer_->string("hello"), "Hello");
    EXPECT_EQ(count("languageOverride is nil. Falling back to super."), 1);
}

TEST_F(LanguageManagerTest, LookupsSayWhenTheChosenLanguageLacksAKey) {
    defaults_->set(LanguageManager::kPreferredLanguageCodeKey, "pl");
    auto manager = launch();
    lines_.clear();
    EXPECT_EQ(localizer_->string("missing.key"), "missing.key");
    EXPECT_EQ(count("WARNING: Key 'missing.key' may not be present in 'pl.lproj/"), 1);
    // The table does hold this key, so the warning count stays at 1 from the previous lookup.
    // Comparing the result with the key would wrongly report it as missing.
    EXPECT_EQ(localizer_->string("same"), "same");  // a translation equal to its key
    EXPECT_EQ(count("WARNING"), 1);
    EXPECT_EQ(count("Result for key 'same' in 'pl' (table 'Localizable'): ---> 'same' <---"), 1);
}

// Empty pieces are skipped, so -pl still gives pl. When no piece is left, as with two dashes, the
// result is en.
TEST(LanguageCode, NormalisesToTheFirstPiece) {
    EXPECT_EQ(LanguageManager::normalizedCode("en-GB"), "en");
    EXPECT_EQ(LanguageManager::normalizedCode("pl"), "pl");
    EXPECT_EQ(LanguageManager::normalizedCode("-pl"), "pl");
    EXPECT_EQ(LanguageManager::normalizedCode("--"), "en");
}

}  // namespace
}  // namespace qox::core
