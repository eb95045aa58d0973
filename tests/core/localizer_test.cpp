/*
 * Checks loading of JSON string tables from language folders and the order in which a text is
 * looked up: chosen language, then English, then the key itself. Each test writes its tables to a
 * folder of its own, except the last, which compares the tables that ship with the program.
 */
#include "core/localizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qox::core {
namespace {

namespace fs = std::filesystem;

class LocalizerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep the folders of parallel runs and of different tests apart.
        root_ = fs::temp_directory_path() /
                ("qox-l10n-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_);
        write("en.lproj/a.json", R"({"hello":"Hello","only.en":"English only"})");
        write("en.lproj/b.json", R"({"bye":"Bye"})");
        write("pl.lproj/a.json", R"({"hello":"Cześć","bye":"Pa"})");
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& relative, const std::string& text) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
    }

    std::shared_ptr<platform::Bundle> bundle() const {
        return std::make_shared<platform::Bundle>(root_.string(), root_.string());
    }

    fs::path root_;
};

TEST_F(LocalizerTest, ChosenLanguageThenEnglishThenKey) {
    Localizer localizer(bundle());
    EXPECT_EQ(localizer.string("bye"), "Bye");  // tables of one folder are merged
    ASSERT_TRUE(localizer.setLanguage("pl").ok());
    EXPECT_EQ(localizer.string("hello"), "Cześć");
    EXPECT_EQ(localizer.string("only.en"), "English only");
    EXPECT_EQ(localizer.string("missing.key"), "missing.key");
    // Asks about the chosen language only: only.en has just been found through English, yet counts
    // as untranslated.
    EXPECT_TRUE(localizer.hasTranslation("bye"));
    EXPECT_FALSE(localizer.hasTranslation("only.en"));
}

TEST_F(LocalizerTest, RefusesCodesThatAreNotPlainLanguageFolders) {
    write("secret/x.json", R"({"hello":"leaked"})");
    Localizer localizer(bundle());
    // Polish is chosen first so that the checks after the loop can tell a kept language from a
    // fall back to English.
    ASSERT_TRUE(localizer.setLanguage("pl").ok());
    for (const std::string code : {"../secret", "de", "", "p", "en/../pl", "/tmp"}) {
        EXPECT_FALSE(localizer.setLanguage(code).ok()) << code;
    }
    EXPECT_EQ(localizer.language(), "pl");  // a refused change keeps the language
    EXPECT_EQ(localizer.string("hello"), "Cześć");
}

TEST_F(LocalizerTest, MalformedFilesAreSkippedNotFatal) {
    write("pl.lproj/broken.json", "{not json");
    // Adds two problems, a repeated hello and a number in place of text. With the unparsable file
    // that makes three, and loading still succeeds.
    write("pl.lproj/dup.json", R"({"hello":"Again","n":1})");
    auto table = StringTable::load((root_ / "pl.lproj").string());
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(table.value().lookup("hello"), "Cześć");  // first definition wins
    EXPECT_EQ(table.value().problems().size(), 3u);     // broken file, duplicate, non-text
}

TEST(ShippedStringTables, EveryEnglishKeyHasAPolishText) {
    auto resources = platform::Bundle::locateResources();
    auto en = StringTable::load(resources + "/en.lproj");
    auto pl = StringTable::load(resources + "/pl.lproj");
    // Must end the test on failure, because the lines below take the values out of both results.
    ASSERT_TRUE(en.ok() && pl.ok());
    EXPECT_TRUE(en.value().problems().empty());
    EXPECT_TRUE(pl.value().problems().empty());
    EXPECT_EQ(en.value().size(), pl.value().size());
}

}  // namespace
}  // namespace qox::core
