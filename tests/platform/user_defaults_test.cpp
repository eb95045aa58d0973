/*
 * Checks a key-value store that keeps its values as JSON in one file, mostly by writing through
 * one store object and reading through another on the same path. The fixture's open() builds a new
 * store on each call, so a read through it shows what reached the disk, not what an older object
 * holds in memory. The stores it builds share path_ and add their log lines to logged_. Tests of
 * damaged files lay them out before open(), because the store reads its file when it is
 * constructed.
 */
#include "platform/user_defaults.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace qox::platform {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, which json::parse then rejects with an
// exception.
std::string readDefaultsFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Replaces the content of an existing file and follows a symbolic link to its target. It creates
// no folders, so callers make the parent folder first.
void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path) << content;
}

class UserDefaultsTest : public ::testing::Test {
  protected:
    // The log callback holds a pointer to the fixture, so a store must not outlive its test.
    // Several stores may be open on the same path at once.
    std::unique_ptr<UserDefaults> open() {
        return std::make_unique<UserDefaults>(
            path_, [this](const std::string& line) { logged_.push_back(line); });
    }

    testing::TempDir directory_;
    // Built from directory_, so it must be declared after it. The QoxVPN folder does not exist at
    // this point; tests that call set() without making it rely on the store to do so.
    std::string path_ = directory_.file("QoxVPN/defaults.json");
    std::vector<std::string> logged_;
};

TEST_F(UserDefaultsTest, TypedValuesSurviveAReloadFromDisk) {
    // Zero, 0xff, a quote and a dollar sign would each come to harm if the bytes were put into
    // JSON as plain text.
    const UserDefaults::Bytes bytes{0, 1, 2, 0xff, '"', '$'};
    // The count of nanoseconds needs about 61 bits and a double holds 53, so a date stored as a
    // floating-point number would lose its last digits and fail the comparison.
    const auto date = std::chrono::system_clock::time_point(1'797'268'580'123'456'789ns);
    // The user's own "$data" key sits next to real data and date values, so escaping has to work
    // inside nested values and not just for top-level keys.
    const json nested = {{"$data", "user key that looks like a tag"},
                         {"list", json::array({1, "two", UserDefaults::dataValue({9, 8}),
                                               UserDefaults::dateValue(date)})}};
    {
        auto defaults = open();
        ASSERT_TRUE(defaults->set("bool", true));
        ASSERT_TRUE(defaults->set("integer", std::int64_t{-9'000'000'000'000'000'000}));
        ASSERT_TRUE(defaults->set("double", 2.5));
        ASSERT_TRUE(defaults->set("string", "héllo"));
        ASSERT_TRUE(defaults->set("data", bytes));
        ASSERT_TRUE(defaults->set("empty data", UserDefaults::Bytes{}));
        ASSERT_TRUE(defaults->set("date", date));
        ASSERT_TRUE(defaults->set("array", json::array({"a", "b"})));
        ASSERT_TRUE(defaults->set("dictionary", nested));
    }
    // The writing store is gone by now, so what follows comes from the file alone.
    auto reloaded = open();
    EXPECT_TRUE(reloaded->boolForKey("bool"));
    EXPECT_EQ(reloaded->integerForKey("integer"), -9'000'000'000'000'000'000);
    EXPECT_EQ(reloaded->doubleForKey("double"), 2.5);
    EXPECT_EQ(reloaded->stringForKey("string"), "héllo");
    EXPECT_EQ(reloaded->dataForKey("data"), bytes);
    EXPECT_EQ(reloaded->dataForKey("empty data"), UserDefaults::Bytes{});
    EXPECT_EQ(reloaded->dateForKey("date"), date);
    EXPECT_EQ(reloaded->arrayForKey("array"), json::array({"a", "b"}));
    EXPECT_EQ(reloaded->dictionaryForKey("dictionary"), nested);
    auto list = reloaded->dictionaryForKey("dictionary")->at("list");
    // The nested elements are still tagged values inside the JSON list; asData and asDate decode
    // them one at a time and return nullopt for a tag of the other kind.
    EXPECT_EQ(UserDefaults::asData(list[2]), (UserDefaults::Bytes{9, 8}));
    EXPECT_EQ(UserDefaults::asDate(list[3]), date);
    EXPECT_EQ(UserDefaults::asData(list[3]), std::nullopt);  // a date is not data
    EXPECT_TRUE(logged_.empty());

    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    // The mask drops the file type bits. What is left must be read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A large value (a cached list) is held as its disk text and parsed when read: it reads back
// whole, with its data and dates, before and after a reload, and is replaced and removed as
// any other.
TEST_F(UserDefaultsTest, LargeValuesReadBackWholeAcrossWritesAndReloads) {
    const auto date = std::chrono::system_clock::time_point(1'797'268'580'123'456'789ns);
    json large = json::array();
    // Two thousand entries make the value large, and each carries data, a date and a key with a
    // dollar sign, so parsing the held text has to undo the tags and the escaping throughout.
    for (int i = 0; i < 2000; ++i) {
        large.push_back({{"name", "country " + std::to_string(i)},
                         {"flag", UserDefaults::dataValue({1, 2, 3})},
                         {"$seen", UserDefaults::dateValue(date)}});
    }
    const json smaller = json::array({"one"});
    {
        auto defaults = open();
        ASSERT_TRUE(defaults->set("list", large));
        ASSERT_TRUE(defaults->set("small", 1));
        // Read from the store that wrote it, before any reload, so the in-memory form is tested
        // apart from the loaded one.
        EXPECT_EQ(defaults->arrayForKey("list"), large);
        EXPECT_TRUE(defaults->hasKey("list"));
        EXPECT_EQ(defaults->dictionaryRepresentation().at("list"), large);
    }
    auto reloaded = open();
    EXPECT_EQ(reloaded->arrayForKey("list"), large);
    EXPECT_EQ(UserDefaults::asDate(reloaded->arrayForKey("list")->at(7).at("$seen")), date);
    // The key goes from a large value to a small one, back to large and then away. Each change
    // must drop the earlier form, or the old list would show up again in a later read or write.
    ASSERT_TRUE(reloaded->set("list", smaller));
    EXPECT_EQ(open()->arrayForKey("list"), smaller);
    ASSERT_TRUE(reloaded->set("list", large));
    ASSERT_TRUE(reloaded->removeObject("list"));
    EXPECT_FALSE(reloaded->hasKey("list"));
    auto again = open();
    EXPECT_FALSE(again->hasKey("list"));
    // The removal must take out the list alone and leave its neighbour in the file.
    EXPECT_EQ(again->integerForKey("small"), 1);
    EXPECT_TRUE(logged_.empty());
}

// A file laid out by hand (spaces, new lines, escaped keys, a large value among small ones)
// loads as it reads, and a write keeps the large value's text whole.
TEST_F(UserDefaultsTest, AFileLaidOutByHandLoadsAndKeepsItsLargeValue) {
    // The names hold quotes, braces and commas. A scan for the end of the value that ignored
    // string boundaries would stop inside one of them.
    json large = json::array();
    for (int i = 0; i < 1500; ++i) {
        large.push_back({{"name", "city \"" + std::to_string(i) + "\" {,}"}, {"id", i}});
    }
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    writeFile(path_,
              "\n { \"small\" : [ 1 , 2 ] ,\n  \"list\":\n" + large.dump(2) +
                  " ,\n \"k\\u00e9y \\\"q\\\"\" : \"v\" , \"$$dollar\": {\"$data\": \"AQI=\"} }\n");
    {
        auto defaults = open();
        EXPECT_EQ(defaults->arrayForKey("list"), large);
        EXPECT_EQ(defaults->arrayForKey("small"), json::array({1, 2}));
        EXPECT_EQ(defaults->stringForKey("k\u00e9y \"q\""), "v");
        EXPECT_EQ(defaults->dataForKey("$dollar"), (UserDefaults::Bytes{1, 2}));
        // An unrelated key, set so that the file is written again. The reload below then shows
        // that the list survived a rewrite and not just the first load.
        ASSERT_TRUE(defaults->set("more", 3));
    }
    auto reloaded = open();
    EXPECT_EQ(reloaded->arrayForKey("list"), large);
    EXPECT_EQ(reloaded->integerForKey("more"), 3);
    EXPECT_EQ(reloaded->dataForKey("$dollar"), (UserDefaults::Bytes{1, 2}));
    EXPECT_TRUE(logged_.empty());
}

// A key of ours that starts with '$' is written escaped, so it never reads back as a tag (which
// made the whole file look corrupt and set it aside).
TEST_F(UserDefaultsTest, KeysStartingWithADollarSurviveAReload) {
    json large = json::array();
    // Long enough to be held as text, so the escaped key is tested on that path as well as on the
    // short value under "$data".
    for (int i = 0; i < 2000; ++i) large.push_back("entry " + std::to_string(i));
    {
        auto defaults = open();
        ASSERT_TRUE(defaults->set("$data", "not a tag"));
        ASSERT_TRUE(defaults->set("$list", large));
        ASSERT_TRUE(defaults->set("plain", true));
    }
    auto reloaded = open();
    EXPECT_EQ(reloaded->stringForKey("$data"), "not a tag");
    EXPECT_EQ(reloaded->arrayForKey("$list"), large);
    EXPECT_TRUE(reloaded->boolForKey("plain"));
    EXPECT_TRUE(logged_.empty());
}

TEST_F(UserDefaultsTest, AbsentKeysAndCrossTypeReads) {
    auto defaults = open();
    // The bool and number getters fall back to false and zero, so a stored 0 and a missing key
    // look alike through them. hasKey() or the getters that return an optional tell the two apart.
    EXPECT_FALSE(defaults->boolForKey("missing"));
    EXPECT_EQ(defaults->integerForKey("missing"), 0);
    EXPECT_EQ(defaults->doubleForKey("missing"), 0.0);
    EXPECT_EQ(defaults->stringForKey("missing"), std::nullopt);
    EXPECT_EQ(defaults->dataForKey("missing"), std::nullopt);
    EXPECT_EQ(defaults->objectForKey("missing"), std::nullopt);
    EXPECT_FALSE(defaults->hasKey("missing"));

    // One stored value with the answer expected from each scalar getter.
    struct Case {
        json stored;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    // Text is read as a number from its leading part: " 42abc" skips the space and stops at the
    // letter, giving 42. Fractions are cut, not rounded, so 7.9 gives 7, and 1e300 is held to
    // INT64_MAX. "YES" is true as a bool yet 0 as a number, while an array gives false, zeros and
    // no string.
    const std::vector<Case> cases = {
        {1, true, 1, 1.0, "1"},
        {0, false, 0, 0.0, "0"},
        {true, true, 1, 1.0, "1"},
        {7.9, true, 7, 7.9, "7.9"},
        {"12", true, 12, 12.0, "12"},
        {" 42abc", true, 42, 42.0, " 42abc"},
        {"YES", true, 0, 0.0, "YES"},
        {"no", false, 0, 0.0, "no"},
        {"2.5", true, 2, 2.5, "2.5"},
        {json::array({1}), false, 0, 0.0, std::nullopt},
        {1e300, true, INT64_MAX, 1e300, "1e+300"},
    };
    for (const auto& c : cases) {
        // The cases share one key, so the trace is what names the failing one.
        SCOPED_TRACE(c.stored.dump());
        ASSERT_TRUE(defaults->set("value", c.stored));
        EXPECT_EQ(defaults->boolForKey("value"), c.asBool);
        EXPECT_EQ(defaults->integerForKey("value"), c.asInteger);
        EXPECT_EQ(defaults->doubleForKey("value"), c.asDouble);
        EXPECT_EQ(defaults->stringForKey("value"), c.asString);
    }
    ASSERT_TRUE(defaults->set("value", "text"));
    // Scalars convert among themselves, but text is not turned into a list, a dictionary or bytes.
    EXPECT_EQ(defaults->arrayForKey("value"), std::nullopt);
    EXPECT_EQ(defaults->dictionaryForKey("value"), std::nullopt);
    EXPECT_EQ(defaults->dataForKey("value"), std::nullopt);
}

TEST_F(UserDefaultsTest, RegistrationDomainIsConsultedButNeverWritten) {
    auto defaults = open();
    defaults->registerDefaults({{"rememberMe", true}, {"count", 3}});
    // Merging goes key by key: count moves from 3 to 4 while rememberMe from the first call stays.
    defaults->registerDefaults({{"count", 4}});  // merges
    EXPECT_TRUE(defaults->boolForKey("rememberMe"));
    EXPECT_EQ(defaults->integerForKey("count"), 4);
    EXPECT_TRUE(defaults->hasKey("rememberMe"));

    // A stored false must hide the registered true, so the lookup has to go by whether the key is
    // stored and not by whether its value is true.
    ASSERT_TRUE(defaults->set("rememberMe", false));
    EXPECT_FALSE(defaults->boolForKey("rememberMe"));
    // Both layers appear in the result, with the stored value winning where a key is in both.
    EXPECT_EQ(defaults->dictionaryRepresentation(), (json{{"rememberMe", false}, {"count", 4}}));
    ASSERT_TRUE(defaults->removeObject("rememberMe"));
    EXPECT_TRUE(defaults->boolForKey("rememberMe"));  // back to the registered value

    // The one stored key has been removed again, so the file is an empty object with no trace of
    // the registered values.
    EXPECT_EQ(json::parse(readDefaultsFile(path_)), json::object());
    // Registered values belong to one store object, so a new store on the same file does not have
    // them.
    EXPECT_FALSE(open()->hasKey("count"));
}

TEST_F(UserDefaultsTest, RemovalReachesTheDisk) {
    auto defaults = open();
    ASSERT_TRUE(defaults->set("a", 1));
    ASSERT_TRUE(defaults->set("b", 2));
    ASSERT_TRUE(defaults->removeObject("a"));
    ASSERT_TRUE(defaults->set("b", json()));  // null removes, as nil does
    // Removing a key that is not there counts as success.
    EXPECT_TRUE(defaults->removeObject("never there"));
    EXPECT_FALSE(open()->hasKey("a"));
    EXPECT_FALSE(open()->hasKey("b"));
}

TEST_F(UserDefaultsTest, TextThatIsNotUtf8IsRefusedAndNothingChanges) {
    auto defaults = open();
    ASSERT_TRUE(defaults->set("name", "valid"));
    // The bytes 0xff and 0xfe occur nowhere in UTF-8, and JSON text cannot carry them. The refusal
    // has to come before memory changes, or the store would hold a value it could never write.
    Status refused = defaults->set("name", std::string("\xff\xfe"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().domain, "UserDefaults");
    EXPECT_FALSE(defaults->set(std::string("bad\xff"), 1));
    // 0xc3 begins a two-byte character whose second byte is missing. It sits inside an array, so
    // the check has to look into nested values.
    EXPECT_FALSE(defaults->set("list", json::array({std::string("\xc3")})));
    EXPECT_EQ(defaults->stringForKey("name"), "valid");
    // The same holds on disk: neither the bad key nor the refused list has reached the file.
    EXPECT_EQ(open()->dictionaryRepresentation(), (json{{"name", "valid"}}));
}

TEST_F(UserDefaultsTest, CorruptFileIsMovedAsideAndTheStoreStartsEmpty) {
    // In the first text the 1 is the last character, so it could be the start of a longer number
    // and does not count as whole. With no whole value to keep, the file is set aside.
    const std::vector<std::string> corruptContents = {
        "{\"a\": 1",              // cut short before one whole value
        "[1, 2]",                 // not a dictionary
        "{\"$data\": \"AAAA\"}",  // data where the dictionary should be
    };
    for (const auto& content : corruptContents) {
        SCOPED_TRACE(content);
        // Clears away the file moved aside by the previous case, which would otherwise be counted
        // below.
        std::filesystem::remove_all(directory_.file("QoxVPN"));
        std::filesystem::create_directories(directory_.file("QoxVPN"));
        writeFile(path_, content);
        logged_.clear();

        auto defaults = open();
        EXPECT_EQ(defaults->dictionaryRepresentation(), json::object());
        // A corrupt file that could be moved away is logged but is not a load error.
        EXPECT_EQ(defaults->loadError(), std::nullopt);
        ASSERT_EQ(logged_.size(), 1u);

        std::vector<std::string> aside;
        for (const auto& entry : std::filesystem::directory_iterator(directory_.file("QoxVPN"))) {
            if (entry.path().filename().string().starts_with("defaults.json.corrupt-")) {
                aside.push_back(entry.path());
            }
        }
        ASSERT_EQ(aside.size(), 1u);
        // The file is moved with its content untouched, and the log line names the new path so
        // that a user can find it.
        EXPECT_EQ(readDefaultsFile(aside[0]), content);
        EXPECT_NE(logged_[0].find(aside[0]), std::string::npos);

        // After the move the store must work normally, writing a new file under the old name.
        ASSERT_TRUE(defaults->set("fresh", 1));
        EXPECT_EQ(open()->integerForKey("fresh"), 1);
    }
}

TEST_F(UserDefaultsTest, ADamagedValueIsLeftOutAloneAndTheRestKept) {
    // Each of these is well-formed JSON, so the parser accepts the text and the damage lies in
    // what the value or key means to the store.
    const std::vector<std::string> damagedValues = {
        "\"d\": {\"$data\": \"***\"}",  // bad base64
        "\"d\": {\"$what\": 1}",        // unknown tag
        "\"$d\": 5",                    // a key that is not escaped
    };
    std::filesystem::create_directories(directory_.file("QoxVPN"));
    for (const auto& damaged : damagedValues) {
        SCOPED_TRACE(damaged);
        // The damaged entry stands between two good ones, so the loader has to carry on after it
        // and not just keep what came before.
        writeFile(path_, "{\"kept\": \"yes\", " + damaged + ", \"also\": 2}");
        logged_.clear();
        auto defaults = open();
        EXPECT_EQ(defaults->dictionaryRepresentation(), (json{{"kept", "yes"}, {"also", 2}}));
        // One line for the one damaged value; the two good ones add nothing to the log.
        EXPECT_EQ(logged_.size(), 1u);
        // The next write leaves the damaged value behind and keeps the rest.
        ASSERT_TRUE(defaults->set("fresh", 1));
        EXPECT_EQ(open()->dictionaryRepresentation(),
                  (json{{"kept", "yes"}, {"also", 2}, {"fresh", 1}}));
    }
}

// Only a regular file within the size bound is read: a fifo never blocks the start, a link to
// a device never floods memory, and the last good copy (the store's own file) is never read
// through a link. Anything else in the file's place counts as damage.
TEST_F(UserDefaultsTest, FilesOfTheWrongKindAreNeitherWaitedOnNorRead) {
    const std::string folder = directory_.file("QoxVPN");
    const std::string previous = path_ + ".previous";
    const std::string userFile = directory_.file("mine.json");
    // The value 2 is followed by a comma and so is whole, while the next key is cut. This leaves
    // one value to rescue and gives the store a reason to turn to the last good copy.
    const std::string damaged = "{\"fresh\": 2, \"cut";
    const auto link = [](const std::string& target, const std::string& at) {
        std::filesystem::create_symlink(target, at);
    };
    // ASSERT_EQ returns from the lambda alone, so a failed mkfifo is reported and the case still
    // runs on.
    const auto fifo = [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
    // lay() builds the files of one case in an empty folder; expected is what the store must hold
    // after loading them.
    struct Case {
        const char* label;
        std::function<void()> lay;
        json expected;
        const char* logged;  // a part of the log, empty when nothing is to be logged
    };
    // In the first three cases the file is damaged and the copy may not be used, so just the
    // rescued "fresh" remains. In the last three the file itself is refused and the copy is a
    // plain file, so "kept" comes from there.
    const std::vector<Case> cases = {
        {"a fifo as the copy",
         [&] {
             writeFile(path_, damaged);
             fifo(previous);
         },
         {{"fresh", 2}},
         "is not a regular file"},
        {"the copy a link to /dev/zero",
         [&] {
             writeFile(path_, damaged);
             link("/dev/zero", previous);
         },
         {{"fresh", 2}},
         "is a link"},
        {"the copy a link to another's regular file",
         [&] {
             writeFile(path_, damaged);
             writeFile(userFile, "{\"foreign\": 3}");
             link(userFile, previous);
         },
         {{"fresh", 2}},
         "is a link"},
        {"a fifo as the file",
         [&] {
             fifo(path_);
             writeFile(previous, "{\"kept\": 1}");
         },
         {{"kept", 1}},
         "(not a regular file) moved to"},
        {"the file a link to /dev/zero",
         [&] {
             link("/dev/zero", path_);
             writeFile(previous, "{\"kept\": 1}");
         },
         {{"kept", 1}},
         "(not a regular file) moved to"},
        {"the file larger than the bound",
         [&] {
             writeFile(path_, "{\"big\": 1}");
             // Extends the file with zero bytes to one byte past the bound without writing them
             // out. It starts with valid JSON, so its size is what must get it refused.
             std::filesystem::resize_file(path_, UserDefaults::kLargestFile + 1);
             writeFile(previous, "{\"kept\": 1}");
         },
         {{"kept", 1}},
         "(larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fifo or link left by the case before would make mkfifo or create_symlink fail on the
        // same name.
        std::filesystem::remove_all(folder);
        std::filesystem::remove(userFile);
        std::filesystem::create_directories(folder);
        c.lay();
        logged_.clear();

        auto defaults = open();
        EXPECT_EQ(defaults->loadError(), std::nullopt);
        EXPECT_EQ(defaults->dictionaryRepresentation(), c.expected);
        // One load may log several lines, so they are joined and the expected part may be in any
        // of them.
        const std::string log = [&] {
            std::string all;
            for (const auto& line : logged_) all += line + "\n";
            return all;
        }();
        if (*c.logged == '\0') {
            EXPECT_TRUE(logged_.empty()) << log;
        } else {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
        ASSERT_TRUE(defaults->set("more", 5));
        // symlink_status does not follow links, so this shows that a write leaves a regular file
        // under the name even where a fifo or a link was laid.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path_)));
        // The new key must be added to what was recovered, which shows that the recovered values
        // are written out as well.
        json reread = c.expected;
        reread["more"] = 5;
        EXPECT_EQ(open()->dictionaryRepresentation(), reread);
    }
}

// A user who keeps the file as a link to a file of theirs (a dotfile manager) keeps the link:
// every write replaces the file it points at, beside it, and the last good copy is still made.
TEST_F(UserDefaultsTest, TheUsersLinkToTheirFileIsKeptAcrossWrites) {
    const std::string dotfiles = directory_.file("dotfiles");
    const std::string userFile = dotfiles + "/qox-defaults.json";
    // The target lives outside the store's own folder, so a store that wrote beside the link
    // instead of beside the target would be caught by the folder check at the end.
    std::filesystem::create_directories(dotfiles);
    std::filesystem::create_directories(directory_.file("QoxVPN"));
    writeFile(userFile, "{\"linked\": 4}");
    std::filesystem::create_symlink(userFile, path_);

    auto defaults = open();
    EXPECT_EQ(defaults->dictionaryRepresentation(), (json{{"linked", 4}}));
    // Three changes go through the link: a set, a removal inside performForgetting and one more
    // set. Together they must leave "more" and "last" in the target, and "linked" gone.
    ASSERT_TRUE(defaults->set("more", 5));
    ASSERT_TRUE(defaults->performForgetting([&] { (void)defaults->removeObject("linked"); }));
    ASSERT_TRUE(defaults->set("last", 6));
    EXPECT_TRUE(logged_.empty());

    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    // Compares the target stored in the link, so a link that was replaced by one pointing
    // elsewhere would fail too.
    EXPECT_EQ(std::filesystem::read_symlink(path_), userFile);
    EXPECT_EQ(json::parse(readDefaultsFile(userFile)), (json{{"more", 5}, {"last", 6}}));
    EXPECT_EQ(open()->dictionaryRepresentation(), (json{{"more", 5}, {"last", 6}}));
    // The copy is the file before the latest write: the store's own file, read when the file
    // it points at is damaged.
    const std::string previous = path_ + ".previous";
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(previous)));
    // A count of 1 means that the copy is a file of its own and not a second name for the user's
    // file.
    EXPECT_EQ(std::filesystem::hard_link_count(previous), 1u);
    // Written through the user's own name, as if their file had been cut. The rescued part holds
    // "more", and the copy dates from before "last" was set, so 5 under "more" is all that can
    // come back.
    writeFile(userFile, "{\"more\": 5, \"cut");
    EXPECT_EQ(open()->dictionaryRepresentation(), (json{{"more", 5}}));
    // Nothing of the writes is left beside either name.
    for (const auto& folder : {dotfiles, directory_.file("QoxVPN")}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
                << entry.path();
        }
    }
}

// The last good copy is read only when it is the store's own file: not another name of a file
// of the user's (a hard link), nor another user's file.
TEST_F(UserDefaultsTest, TheLastGoodCopyIsReadOnlyWhenItIsTheStoresOwnFile) {
    const std::string folder = directory_.file("QoxVPN");
    const std::string previous = path_ + ".previous";
    const std::string userFile = directory_.file("mine.json");
    const std::string damaged = "{\"fresh\": 2, \"cut";
    struct Case {
        const char* label;
        std::function<void()> lay;
        json expected;
        const char* logged;
    };
    // The damaged file yields "fresh" in each case. With a hard link as the copy nothing is added;
    // with the store's own copy the missing "kept" is filled in, and the log counts that as 1
    // value.
    std::vector<Case> cases = {
        {"a hard link to another file of the user's",
         [&] {
             writeFile(userFile, "{\"foreign\": 3, \"email\": \"someone@else\"}");
             std::filesystem::create_hard_link(userFile, previous);
         },
         {{"fresh", 2}},
         "is a file with another name (a hard link); not read"},
        {"the store's own copy",
         [&] { writeFile(previous, "{\"kept\": 1}"); },
         {{"kept", 1}, {"fresh", 2}},
         "1 from the last good copy"},
    };
    if (::geteuid() == 0) {
        // Only root can give a file away; the copy is the test's own file.
        cases.push_back({"another user's file",
                         [&] {
                             writeFile(previous, "{\"foreign\": 3}");
                             ASSERT_EQ(::chown(previous.c_str(), 65534, 65534), 0);
                         },
                         {{"fresh", 2}},
                         "is another user's file; not read"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(folder);
        // The user's file is there just for the hard link case; removing it here keeps the
        // exists() test below from seeing the one of an earlier case.
        std::filesystem::remove(userFile);
        std::filesystem::create_directories(folder);
        writeFile(path_, damaged);
        c.lay();
        logged_.clear();

        EXPECT_EQ(open()->dictionaryRepresentation(), c.expected);
        std::string log;
        for (const auto& line : logged_) log += line + "\n";
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // A hard link shares its content with the user's file, so writing into the copy in place
        // would change that file as well. Its content must be as it was laid.
        if (std::filesystem::exists(userFile)) {
            EXPECT_EQ(json::parse(readDefaultsFile(userFile)),
                      (json{{"foreign", 3}, {"email", "someone@else"}}));
        }
    }
}

// A file cut short (or damaged further on) keeps every value that is still whole in it.
TEST_F(UserDefaultsTest, AFileCutShortKeepsEveryWholeValue) {
    struct Case {
        const char* text;
        json expected;
    };
    // A value counts as whole when the text shows where it ends. In "12 " the space ends the
    // number, while a 12 at the very end might go on; true can grow into nothing longer, so it is
    // kept there. The brace inside the string "}" must not close the object. Reading stops at the
    // first damage, so "c" after the garbage is lost though it is complete itself.
    const std::vector<Case> cases = {
        {R"({"a": "x", "b": [1, {"c": "}"}], "z": true)",
         {{"a", "x"}, {"b", {1, {{"c", "}"}}}}, {"z", true}}},
        {R"({"a": "x", "b": [1, 2] , )", {{"a", "x"}, {"b", {1, 2}}}},
        {R"({"a": "x", "n": 12 )", {{"a", "x"}, {"n", 12}}},
        {R"({"a": "x", "n": -1.5e3)", {{"a", "x"}}},  // more digits may have followed
        {R"({"a": "x", "n": 12)", {{"a", "x"}}},
        {R"({"a": "x", "z": tru)", {{"a", "x"}}},
        {R"({"a": "x", "s": "cut)", {{"a", "x"}}},
        {R"({"a": "x", "b": [1, 2] garbage, "c": 3})", {{"a", "x"}, {"b", {1, 2}}}},
    };
    std::filesystem::create_directories(directory_.file("QoxVPN"));
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        writeFile(path_, text);
        logged_.clear();
        EXPECT_EQ(open()->dictionaryRepresentation(), expected);
        // Checked before the second open, so the count covers the one load that found the damage.
        ASSERT_EQ(logged_.size(), 1u);
        EXPECT_EQ(open()->dictionaryRepresentation(), expected);  // written back at once
    }
}

// Writes that fail as on a full disk leave no temp links to the file behind.
TEST_F(UserDefaultsTest, FailedWritesLeaveNoTemporaryLinks) {
    auto defaults = open();
    // Two writes, so that both the file and its last good copy exist before the failures begin.
    ASSERT_TRUE(defaults->set("a", 1));
    ASSERT_TRUE(defaults->set("b", 2));
    {
        // A file size limit of one byte makes every write fail with EFBIG, as a full disk would.
        const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit saved = limit;
        // Lowers the soft limit alone. The hard limit stays, so the old value can be set again
        // without special rights.
        limit.rlim_cur = 1;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        // Results are collected here and checked once the limit is lifted, so that a failure
        // report going to a file is not cut by the same limit.
        std::vector<bool> written;
        for (int i = 0; i < 4; ++i) written.push_back(bool(defaults->set("c", i)));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousSignal);
        EXPECT_EQ(written, std::vector<bool>(4, false));
    }
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory_.file("QoxVPN"))) {
        files.insert(entry.path().filename());
    }
    EXPECT_EQ(files, (std::set<std::string>{"defaults.json", "defaults.json.previous"}));
    // The file may share its content with the last good copy, which makes two names. A higher
    // count would mean that a temp link still exists somewhere.
    EXPECT_LE(std::filesystem::hard_link_count(path_), 2u);
    // The failed sets stayed in memory, and the last of the four stored 3, so synchronize() can
    // bring the file up to date once writing works again.
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_EQ(open()->dictionaryRepresentation(), (json{{"a", 1}, {"b", 2}, {"c", 3}}));
}

TEST_F(UserDefaultsTest, StaleTemporaryWithOurPidIsRemovedWhenTheStoreOpens) {
    // This store lasts for the one statement, so the leftover below is laid while no store is
    // open.
    ASSERT_TRUE(open()->set("kept", 1));
    // Carries this process's own pid, as can happen when the system gives a pid out again after a
    // crash. The pid of a running process must therefore not protect the file from being cleared
    // away.
    const std::string stale = path_ + ".tmp-" + std::to_string(::getpid()) + "-0";
    writeFile(stale, "{\"partial\":");
    auto defaults = open();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(defaults->integerForKey("kept"), 1);
    EXPECT_TRUE(logged_.empty());
}

TEST_F(UserDefaultsTest, UnreadableOrUnwritableFolderIsReportedNotFatal) {
    if (::geteuid() == 0) {
        // Permission bits do not stop root; use a path whose parent is a file instead.
        writeFile(directory_.file("blocker"), "");
        // Built directly and not through open(), because it needs a path below a regular file.
        UserDefaults defaults(directory_.file("blocker/defaults.json"),
                              [this](const std::string& line) { logged_.push_back(line); });
        ASSERT_TRUE(defaults.loadError().has_value());  // ENOTDIR on read
        Status written = defaults.set("key", 1);
        ASSERT_FALSE(written);
        EXPECT_EQ(defaults.integerForKey("key"), 1);  // kept in memory
        EXPECT_FALSE(logged_.empty());
        return;
    }
    std::filesystem::create_directories(directory_.file("QoxVPN"));
    // The file has to be in place before the folder loses its rights, since nothing inside can be
    // reached after that.
    writeFile(path_, "{\"keep\": 1}");
    ::chmod(directory_.file("QoxVPN").c_str(), 0);
    auto defaults = open();
    EXPECT_TRUE(defaults->loadError().has_value());
    // The store could not read what is there, so it must refuse to write; otherwise a file with
    // this one key would replace the user's values.
    EXPECT_FALSE(defaults->set("key", 1));
    ::chmod(directory_.file("QoxVPN").c_str(), 0700);
    // The folder has its rights back before this open. The clean-up needs them too, as TempDir
    // restores rights on its own top folder and not on this one below it.
    EXPECT_EQ(open()->integerForKey("keep"), 1);  // the unreadable file was not overwritten
}

TEST_F(UserDefaultsTest, ConcurrentWritersEndWithAValidCompleteFile) {
    auto defaults = open();
    constexpr int kThreads = 8;
    constexpr int kWrites = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. Its number
        // goes into the keys, so no two threads write the same key.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                std::string key = "t" + std::to_string(t) + "." + std::to_string(i);
                EXPECT_TRUE(defaults->set(key, i));
                // A thread must see its own write at once, whatever the others are doing, since no
                // other thread touches this key.
                EXPECT_EQ(defaults->integerForKey(key), i);
            }
        });
    }
    // The test reloads after all writers have ended, so the file read below is the final one.
    for (auto& thread : threads) {
        thread.join();
    }
    auto reloaded = open();
    // 8 threads with 25 writes each make 200 different keys. A write that put an older snapshot
    // over a newer one at the end would leave fewer.
    EXPECT_EQ(reloaded->dictionaryRepresentation().size(), size_t{kThreads * kWrites});
    EXPECT_EQ(reloaded->integerForKey("t7.24"), 24);
    EXPECT_TRUE(logged_.empty());
    // No temp files left behind: the store and its last good copy.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory_.file("QoxVPN"))) {
        files.insert(entry.path().filename().string());
    }
    EXPECT_EQ(files, (std::set<std::string>{"defaults.json", "defaults.json.previous"}));
}

// Setting what is already stored (a list rebuilt as it was) writes nothing: each write of a
// large list replaces and syncs the whole file. A value that differs is written as ever.
TEST_F(UserDefaultsTest, TheSameValueAgainIsNotWrittenAgain) {
    auto defaults = open();
    const json list = json::array({"a", "b", "c"});
    ASSERT_TRUE(defaults->set("list", list).ok());
    // A write puts a new file in place of the old one, so the inode number tells whether one took
    // place. Zero stands for a file that cannot be found.
    const auto inode = [this] {
        struct stat info {};
        return ::stat(path_.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
    };
    const ino_t written = inode();
    ASSERT_NE(written, ino_t{0});
    ASSERT_TRUE(defaults->set("list", list).ok());
    EXPECT_EQ(inode(), written);
    ASSERT_TRUE(defaults->set("list", json::array({"a", "b"})).ok());
    // The old file still exists while its replacement is made, so the two cannot have the same
    // number.
    EXPECT_NE(inode(), written);
    EXPECT_EQ(open()->arrayForKey("list"), json::array({"a", "b"}));
}

// A list decoded once is handed out again until its key changes, by whichever write or
// registration; one made while the key changed is handed out but not kept.
TEST_F(UserDefaultsTest, ADerivedValueLastsUntilItsKeyChanges) {
    auto defaults = open();
    ASSERT_TRUE(defaults->set("list", json::array({"a"})).ok());
    int made = 0;
    // The inner lambda runs just when the store has no value kept for the key, so "made" counts
    // the real decodes and not the calls. A missing key is decoded as an empty list.
    const auto sizeOf = [&](const std::string& key) {
        return *defaults->derived<std::size_t>(key, [&] {
            ++made;
            return defaults->arrayForKey(key).value_or(json::array()).size();
        });
    };
    EXPECT_EQ(sizeOf("list"), 1u);
    EXPECT_EQ(sizeOf("list"), 1u);
    // Two calls and one decode: the second was answered from the kept value.
    EXPECT_EQ(made, 1);

    ASSERT_TRUE(defaults->set("other", true).ok());               // another key leaves it
    ASSERT_TRUE(defaults->set("list", json::array({"a"})).ok());  // the same value leaves it
    EXPECT_EQ(sizeOf("list"), 1u);
    EXPECT_EQ(made, 1);

    ASSERT_TRUE(defaults->set("list", json::array({"a", "b"})).ok());
    EXPECT_EQ(sizeOf("list"), 2u);
    ASSERT_TRUE(defaults->removeObject("list").ok());
    EXPECT_EQ(sizeOf("list"), 0u);
    defaults->registerDefaults({{"list", json::array({1, 2, 3})}});
    EXPECT_EQ(sizeOf("list"), 3u);
    // The first decode, then one each after the longer list (2), the removal (0) and the
    // registration (3), makes four. Registering counts as a change because it alters what the key
    // reads as.
    EXPECT_EQ(made, 4);

    // Written while being made: the next reader makes it again from the new value.
    ASSERT_TRUE(defaults->set("list", json::array({"a"})).ok());
    // The maker changes the key while its own result is being made. The caller still gets 3, but
    // keeping it would hand out a size that no longer fits the empty list, so the next call
    // decodes again and gets 0.
    EXPECT_EQ(*defaults->derived<std::size_t>("list",
                                              [&] {
                                                  (void)defaults->set("list", json::array());
                                                  return std::size_t{3};
                                              }),
              3u);
    EXPECT_EQ(sizeOf("list"), 0u);

    // A writer may leave what it decoded for the readers.
    ASSERT_TRUE(defaults
                    ->setKeepingDecoded<std::size_t>("list", json::array({"x", "y"}),
                                                     std::make_shared<const std::size_t>(2))
                    .ok());
    // The writer passed in the size 2 itself, so the read below must return it without running the
    // maker.
    const int before = made;
    EXPECT_EQ(sizeOf("list"), 2u);
    EXPECT_EQ(made, before);
    EXPECT_EQ(open()->arrayForKey("list"), json::array({"x", "y"}));
}

TEST_F(UserDefaultsTest, BatchWritesItsChangesInOneGoAndOtherThreadsAsTheyCome) {
    auto defaults = open();
    ASSERT_TRUE(defaults->set("kept", 1).ok());
    // Reads the raw file instead of opening a second store, so nothing but the store under test
    // takes part in what is seen.
    const auto onDisk = [this] { return json::parse(readDefaultsFile(path_)); };

    // The inner batch ends first and must not write; the changes wait for the outermost one.
    // Inside the batch memory is already up to date, so "kept" is gone for readers while the file
    // still has it.
    auto status = defaults->performBatch([&] {
        (void)defaults->set("a", 1);
        (void)defaults->performBatch([&] { (void)defaults->removeObject("kept"); });
        EXPECT_EQ(onDisk(), (json{{"kept", 1}})) << "nothing written before the batch ends";
        EXPECT_FALSE(defaults->hasKey("kept"));
        // Another thread's write goes to disk at once, taking the batch's changes along.
        std::thread([&] { EXPECT_TRUE(defaults->set("b", 2).ok()); }).join();
        // The other thread has been joined, so its write is complete. A store writes its whole
        // content, which is why "a" and the removal of "kept" went out together with "b".
        EXPECT_EQ(onDisk(), (json{{"a", 1}, {"b", 2}}));
        (void)defaults->set("c", 3);
    });
    // The status is that of the write at the end of the batch; the results of the single changes
    // inside are ignored.
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(onDisk(), (json{{"a", 1}, {"b", 2}, {"c", 3}}));

    // A batch that throws still writes what it changed.
    EXPECT_THROW(defaults->performBatch([&] {
        (void)defaults->set("d", 4);
        // The exception has to reach the caller, and the batch must be closed on the way. Were it
        // left open, the later set of "e" would stay in memory.
        throw std::runtime_error("interrupted");
    }),
                 std::runtime_error);
    EXPECT_EQ(onDisk()["d"], 4);
    ASSERT_TRUE(defaults->set("e", 5).ok());
    EXPECT_EQ(onDisk()["e"], 5) << "writes after the batch are immediate again";
}

TEST_F(UserDefaultsTest, SuitesAndTheReplaceableStandardStore) {
    // The suite's name becomes the file name with .json added, inside the folder given.
    auto suite = UserDefaults::suite("group.settings", directory_.str());
    ASSERT_TRUE(suite);
    ASSERT_TRUE(suite.value()->set("k", "v"));
    EXPECT_TRUE(std::filesystem::exists(directory_.file("group.settings.json")));
    // As the name turns into a file name, an empty one, a leading dot and a slash are refused. The
    // dot inside "group.settings" is accepted.
    for (const std::string bad : {"", "../escape", ".hidden", "a/b"}) {
        EXPECT_FALSE(UserDefaults::suite(bad, directory_.str())) << bad;
    }

    // Keep the default standard store inside the test folder.
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer that getenv returned. An empty optional
    // records that the variable was not set, so that it can be unset again and not left as an
    // empty string.
    std::optional<std::string> saved =
        previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", directory_.str().c_str(), 1);

    auto replacement = std::make_shared<UserDefaults>(directory_.file("standard.json"));
    UserDefaults::setStandard(replacement);
    EXPECT_EQ(UserDefaults::standard(), replacement);
    // Null drops the replacement, and the next call to standard() makes the default store. Its
    // path comes from XDG_CONFIG_HOME, so the variable has to be set before this point.
    UserDefaults::setStandard(nullptr);
    EXPECT_NE(UserDefaults::standard(), replacement);
    EXPECT_EQ(UserDefaults::standard()->filePath(), directory_.file("QoxVPN/defaults.json"));
    // Drops the store that points into the test folder before the variable is restored, so later
    // code does not go on using a path that is about to be deleted.
    UserDefaults::setStandard(nullptr);
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace qox::platform
