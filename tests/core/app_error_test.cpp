/*
 * Runs the error-text lookup against store files in a temporary folder, with a fixed text table
 * for the localized strings and a log sink that collects lines. Many tests save records through
 * one service and then open another on the same path, so that what they read has gone through the
 * file. A lookup goes from the exact code to a catch-all record and then to the generic text, and
 * hasChanges tells whether it left anything to save. The later tests put old, damaged, misplaced
 * or unopenable files at the store path and check both the recovery and the log lines.
 */
#include "core/app_error.h"
#include "core/core_data_service.h"
#include "platform/log.h"
#include "platform/sqlite_database.h"

#include "../platform/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

namespace qox::core {
namespace {

// A key outside this table makes at() throw in the service's text callback, so a lookup that asks
// for an unexpected text fails the test instead of passing with an empty one.
const std::map<std::string, std::string> kTexts = {
    {"app.error.generic.title", "Cannot Connect"},
    {"app.error.generic.message",
     "Unable to connect to the desired server location. Please try again later. (Error Code %d)"},
    {"wireguard.error.iks.enabled.title", "WireGuard off"},
    {"wireguard.error.iks.enabled.message", "Turn the kill switch off"},
};

class AppErrorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sink captures this fixture and appends to lines_, so it must not outlive the test;
        // TearDown puts the previous sink back before the members are destroyed.
        previousSink_ =
            platform::Log::setSink([this](std::string_view line) { lines_.emplace_back(line); });
    }
    void TearDown() override { platform::Log::setSink(previousSink_); }

    // A second call on the same path stands for the next start of the app.
    std::unique_ptr<CoreDataService> service(const std::string& path) {
        return std::make_unique<CoreDataService>(
            CoreDataService::Options{path, [](const std::string& key) { return kTexts.at(key); },
                                     "https://support.test/hc/en-us"});
    }

    // Only composes the path. The data folder does not exist until the service, seed or the test
    // itself makes it.
    std::string storePath() const { return (temp_.path() / "data" / "QoxVPN.sqlite").string(); }

    // Records that came from elsewhere (an older version, a server sync): written and saved.
    void seed(const std::vector<AppError>& records) {
        auto writer = service(storePath());
        for (const auto& record : records) {
            *writer->managedObjectContext().insertAppError() = record;
        }
        // The writer is destroyed on return, so records left unsaved here would not reach the
        // service that the test opens next.
        writer->saveContext();
    }

    static AppError record(std::string domain, std::int64_t code, std::string title,
                           std::string message) {
        AppError error;
        error.domain = std::move(domain);
        error.code = code;
        error.title = std::move(title);
        error.message = std::move(message);
        // The action is kept as raw text, the form that actionFromRawValue reads.
        error.action = "support";
        return error;
    }

    platform::testing::TempDir temp_;
    std::vector<std::string> lines_;
    platform::Log::Sink previousSink_;
};

TEST_F(AppErrorTest, UnknownCodeMakesAGenericRecordThatLaterLookupsReuseAndSavingKeeps) {
    auto store = service(storePath());  // its folder does not exist yet
    // No record has this code, so the lookup builds one from the generic texts and puts 5001 in
    // the place of %d.
    auto first = AppError::lookup(*store, 5001, false);
    // The first log line, if there is one, explains why the store did not open; the check is
    // needed because front() on an empty vector is undefined.
    EXPECT_TRUE(store->hasStore()) << (lines_.empty() ? "" : lines_.front());
    EXPECT_EQ(first->title, "Cannot Connect");
    EXPECT_EQ(first->message,
              "Unable to connect to the desired server location. Please try "
              "again later. (Error Code 5001)");
    EXPECT_EQ(first->domain, "engine");
    EXPECT_EQ(first->url, "https://support.test/hc/en-us");
    EXPECT_EQ(first->secondaryCta, "");
    EXPECT_FALSE(first->action.has_value());
    EXPECT_EQ(AppError::lookup(*store, 5001, false), first);  // found before any save

    // With the flag set the requested code is dropped: the record carries kGenericCode and its
    // message shows 99999, not 42.
    auto generic = AppError::lookup(*store, 42, true);
    EXPECT_EQ(generic->code, AppError::kGenericCode);
    EXPECT_NE(generic->message->find("(Error Code 99999)"), std::string::npos);

    store->saveContext();
    auto reopened = service(storePath());
    auto found = AppError::lookup(*reopened, 5001, false);
    // Compared by content, because the reopened service has its own object for the row. The
    // earlier comparison was between handles and showed that both lookups gave the same record.
    EXPECT_EQ(*found, *first);
    EXPECT_FALSE(reopened->managedObjectContext().hasChanges());
}

TEST_F(AppErrorTest, ExactCodeBeatsTheCatchAllWhichFormatsEachCodeAfresh) {
    // Three candidates: an exact code, a catch-all for any code, and a domain that differs only in
    // case. Code 5001 takes the first although the catch-all would fit too.
    seed({record("engine", 5001, "Exact", "Exact message"),
          record("engine", AppError::kAnyCode, "Any", "Failed with %d."),
          record("Engine", 7, "Wrong case", "never found")});
    auto store = service(storePath());

    EXPECT_EQ(AppError::lookup(*store, 5001, false)->title, "Exact");
    auto for42 = AppError::lookup(*store, 42, false);
    EXPECT_EQ(for42->title, "Any");
    EXPECT_EQ(for42->message, "Failed with 42.");
    // The text is made from the stored "%d" form on each lookup, so asking for 42 first must not
    // leave "Failed with 42." behind for 43.
    EXPECT_EQ(AppError::lookup(*store, 43, false)->message, "Failed with 43.");
    // "Engine" is another domain: code 7 falls to the catch-all of "engine".
    EXPECT_EQ(AppError::lookup(*store, 7, false)->title, "Any");
    EXPECT_FALSE(store->managedObjectContext().hasChanges());  // the stored format is untouched
}

TEST_F(AppErrorTest, CatchAllMessageIsNeverInterpretedBeyondTheCode) {
    struct Case {
        const char* format;
        const char* expected;
    };
    // Only the first integer placeholder is replaced, whether it is written %d, %ld or %1$@. A %%
    // is passed over and keeps both characters, and any other conversion stays as plain text. In
    // the third format %1$@ becomes 7 while the %d after it is left alone.
    const Case cases[] = {
        {"Code %d: %s%n %x", "Code 7: %s%n %x"},
        {"100%% sure, code %ld", "100%% sure, code 7"},
        {"%%d then %1$@ then %d", "%%d then 7 then %d"},
        {"no placeholder %", "no placeholder %"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppError::formatMessage(c.format, 7), c.expected) << c.format;
    }
    // Handed to printf, the extra %s and %n would have no arguments to go with them, which is
    // undefined behaviour. The lookup must use the same plain substitution as formatMessage, and
    // -408 shows that the sign is kept.
    seed({record("engine", AppError::kAnyCode, "Any", "Code %d: %s%n%s%s%s")});
    auto store = service(storePath());
    EXPECT_EQ(AppError::lookup(*store, -408, false)->message, "Code -408: %s%n%s%s%s");
}

TEST_F(AppErrorTest, ActionsMatchTheirRawValuesExactly) {
    EXPECT_EQ(AppError::actionFromRawValue("show-advance-screen"),
              AppError::AppErrorAction::ShowAdvanceScreen);
    // Text that is not exactly a raw value gives nullopt, not the nearest match.
    EXPECT_EQ(AppError::actionFromRawValue("Logout"), std::nullopt);
    auto store = service(storePath());
    // Takes its texts from the two wireguard entries of kTexts and stores its action as text,
    // which has to convert back to the same enum case.
    auto wireGuard = AppError::wireGuardKillSwitchError(*store);
    EXPECT_EQ(wireGuard->code, 997);
    EXPECT_EQ(wireGuard->title, "WireGuard off");
    EXPECT_EQ(AppError::actionFromRawValue(*wireGuard->action),
              AppError::AppErrorAction::ShowAdvanceScreen);
}

TEST_F(AppErrorTest, AnOlderStoreGainsTheNewAttributesAndKeepsItsRows) {
    {
        std::filesystem::create_directories(temp_.path() / "data");
        // This handle goes out of scope at the end of the block, before the service opens the same
        // file.
        auto old = platform::SqliteDatabase::open(storePath());
        ASSERT_TRUE(old);
        // The table lacks columns that AppError has, such as url, and there is no table for
        // notifications. Opening the store has to add both and leave the row as it is.
        ASSERT_TRUE(old.value()->exec(
            "CREATE TABLE AppError (domain TEXT, code INTEGER, title TEXT, message TEXT);"
            "INSERT INTO AppError VALUES ('engine', 5001, 'Old', 'Kept across the upgrade');"));
    }
    auto store = service(storePath());
    auto kept = AppError::lookup(*store, 5001, false);
    EXPECT_EQ(kept->title, "Old");
    // A column added to an existing row has no value there, so it reads as nullopt.
    EXPECT_FALSE(kept->url.has_value());
    // Changes an old row in an added column; the next lookup inserts a new row. The single save
    // then has to carry an update and an insert together.
    kept->url = "https://support.test/a";
    AppError::lookup(*store, 6000, false);
    store->saveContext();
    // The streamed message is evaluated only when the assertion fails, so front() is not called on
    // an empty list.
    ASSERT_TRUE(lines_.empty()) << lines_.front();
    EXPECT_TRUE(store->managedObjectContext().fetchAppNotifications().value().empty());

    auto reopened = service(storePath());
    EXPECT_EQ(AppError::lookup(*reopened, 5001, false)->url, "https://support.test/a");
    EXPECT_EQ(AppError::lookup(*reopened, 6000, false)->title, "Cannot Connect");
    EXPECT_FALSE(reopened->managedObjectContext().hasChanges());
}

TEST_F(AppErrorTest, ADamagedStoreIsMovedAsideAndAFreshOneTakesItsPlace) {
    seed({record("engine", 5001, "Stored", "A stored text")});
    std::string valid;
    {
        std::ifstream in(storePath(), std::ios::binary);
        valid.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(valid.size(), 4096u);  // more than one page, so a cut loses pages
    struct Case {
        const char* what;
        std::string content;
    };
    // Three kinds of damage: no SQLite header at all, a good header with the later pages missing,
    // and a cut at 60 bytes, which falls inside SQLite's 100-byte file header.
    const std::vector<Case> cases = {
        {"not a database", "this is not an SQLite database, and it is someone's data"},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"header only", valid.substr(0, 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the whole folder, so that a file moved aside in the previous case is not counted
        // in this one.
        std::filesystem::remove_all(temp_.path() / "data");
        const std::string path = temp_.write("data/QoxVPN.sqlite", c.content);
        ::chmod(path.c_str(), 0600);  // damaged, not loose: one line for the damage
        lines_.clear();

        auto store = service(path);
        EXPECT_TRUE(store->hasStore());
        ASSERT_EQ(lines_.size(), 1u);
        // rfind with start position 0 can match only at the beginning, which makes this a prefix
        // check.
        EXPECT_EQ(lines_[0].rfind("Damaged data store " + path, 0), 0u) << lines_[0];
        std::vector<std::string> aside;
        // The end of the new name is not known beforehand, so the moved file is found by its
        // prefix. There must be exactly one, and the log line must give its full path.
        for (const auto& entry : std::filesystem::directory_iterator(temp_.path() / "data")) {
            const auto name = entry.path().filename().string();
            if (name.starts_with("QoxVPN.sqlite.corrupt-")) {
                aside.push_back(entry.path().string());
            }
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_NE(lines_[0].find(aside[0]), std::string::npos);
        // The damaged file must keep its bytes under the new name, so that its content can still
        // be examined or recovered.
        std::ifstream in(aside[0], std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content);

        // The fresh store works and keeps what is saved in it; the next start is quiet.
        EXPECT_EQ(AppError::lookup(*store, 5001, false)->title, "Cannot Connect");
        store->saveContext();
        auto reopened = service(path);
        EXPECT_TRUE(reopened->hasStore());
        EXPECT_EQ(AppError::lookup(*reopened, 5001, false)->title, "Cannot Connect");
        EXPECT_FALSE(reopened->managedObjectContext().hasChanges());
        EXPECT_EQ(lines_.size(), 1u);
    }
}

TEST_F(AppErrorTest, AFolderOrALooseFileAtTheStorePathIsHandledLikeTheOtherStores) {
    seed({record("engine", 5001, "Stored", "A stored text")});
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> arrange;
        std::string logged;
        bool kept;
    };
    // The cases run in this order on one store. The first changes only the file mode and keeps the
    // seeded record, so the second still finds a regular file to replace.
    const std::vector<Case> cases = {
        {"left 0644", [](const std::string& path) { ::chmod(path.c_str(), 0644); },
         "was open to other users, made private", true},
        {"a folder",
         [](const std::string& path) {
             // The file has to go before a folder can take its name. The inner folder makes it
             // non-empty, so a plain remove of it would fail.
             std::filesystem::remove(path);
             std::filesystem::create_directories(path + "/inside");
         },
         "is not a file; moved to " + storePath() + ".corrupt-", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(storePath());
        lines_.clear();
        auto store = service(storePath());
        EXPECT_TRUE(store->hasStore());
        ASSERT_EQ(lines_.size(), 1u);
        EXPECT_NE(lines_[0].find(c.logged), std::string::npos) << lines_[0];
        struct stat info {};
        ASSERT_EQ(::stat(storePath().c_str(), &info), 0);
        // In both cases the path must end up holding a regular file that only its owner can read
        // and write.
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(AppError::lookup(*store, 5001, false)->title,
                  c.kept ? "Stored" : "Cannot Connect");
        store->saveContext();
    }
}

TEST_F(AppErrorTest, TheStoreFileIsCreatedPrivate) {
    // Under umask 022 a file created with the usual 0666 would end as 0644, so 0600 shows that the
    // store sets the mode itself. The umask belongs to the whole process and is restored before an
    // ASSERT can leave the test.
    const mode_t previous = ::umask(022);
    auto store = service(storePath());
    EXPECT_TRUE(store->hasStore());
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat(storePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AppErrorTest, AStoreThatCannotBeOpenedIsReportedAndTheAppRunsOn) {
    // A regular file named data blocks the folder of that name, so the store inside it cannot be
    // created.
    temp_.write("data", "a file where the folder should be");
    auto store = service(storePath());
    // The lookup still answers with the generic text, and the save below fails with nothing more
    // than a log line.
    auto error = AppError::lookup(*store, 5001, false);
    EXPECT_EQ(error->title, "Cannot Connect");
    EXPECT_FALSE(store->hasStore());
    store->saveContext();

    // Stops the test before the indexing below could run past the end. The failed opening must be
    // logged first and the failed save second.
    ASSERT_GE(lines_.size(), 2u);
    EXPECT_EQ(lines_[0].rfind("Error in adding persistance store: ", 0), 0u) << lines_[0];
    EXPECT_EQ(lines_[1].rfind("Error in saving managed object: ", 0), 0u) << lines_[1];
}

}  // namespace
}  // namespace qox::core
