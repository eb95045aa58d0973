/*
 * Drives a SQLite wrapper against a real database file in a temp folder made afresh for each test.
 * The fixture opens the file and creates one table; the tests then go through prepare, bind, step
 * and the column readers, or through exec and transaction. Outcomes come back as value-or-error
 * objects, so a failure is inspected as data rather than caught. Order matters on a statement:
 * columns are read after a step that returned row, and a used statement is reset before it is
 * bound or run again.
 */
#include "platform/sqlite_database.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace qox::platform {
namespace {

class SqliteDatabaseTest : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so the tests can use db_ without a null
    // check.
    void SetUp() override {
        auto opened = SqliteDatabase::open(directory_.file("QoxVPN.sqlite"));
        ASSERT_TRUE(opened) << opened.error().localizedDescription;
        db_ = std::move(opened).value();
        ASSERT_TRUE(
            db_->exec("CREATE TABLE server (id INTEGER PRIMARY KEY, name TEXT UNIQUE "
                      "NOT NULL, load REAL, icon BLOB)"));
    }

    // COUNT(*) yields one row even for an empty table, so the first step must return row and never
    // done.
    std::int64_t count() {
        auto statement = db_->prepare("SELECT COUNT(*) FROM server");
        EXPECT_EQ(statement.value().step().value(), SqliteStatement::Step::row);
        return statement.value().columnInt64(0);
    }

    // Must stay above db_: members are destroyed in reverse order, so the connection closes before
    // its folder is deleted.
    testing::TempDir directory_;
    std::unique_ptr<SqliteDatabase> db_;
};

TEST_F(SqliteDatabaseTest, BindsAndReadsEveryKindIncludingBlobsAndNulls) {
    // SQLite gives :name index 1 as the first parameter, so the explicit ?2 and ?3 do not collide
    // with it.
    auto insert = db_->prepare("INSERT INTO server (name, load, icon) VALUES (:name, ?2, ?3)");
    ASSERT_TRUE(insert);
    auto& statement = insert.value();
    // The leading zero byte would end a C string at once, so this catches a length taken from the
    // content.
    const SqliteStatement::Blob icon{0, 1, 2, 0, 0xff};
    ASSERT_TRUE(statement.bind(":name", "Zürich 'quoted'"));
    ASSERT_TRUE(statement.bind(2, 0.25));
    ASSERT_TRUE(statement.bind(3, icon));
    ASSERT_EQ(statement.step().value(), SqliteStatement::Step::done);
    // Taken before the second insert, which would replace it.
    const auto firstId = db_->lastInsertRowId();

    // SQLite refuses to bind on a stepped statement until it is reset. A reset keeps the old
    // bindings, so all three parameters are bound again.
    ASSERT_TRUE(statement.reset());
    ASSERT_TRUE(statement.bind(":name", std::string("Empty")));
    ASSERT_TRUE(statement.bindNull(2));
    ASSERT_TRUE(statement.bind(3, SqliteStatement::Blob{}));
    ASSERT_EQ(statement.step().value(), SqliteStatement::Step::done);

    auto select = db_->prepare("SELECT id, name, load, icon FROM server ORDER BY id");
    auto& rows = select.value();
    ASSERT_EQ(rows.columnCount(), 4);
    EXPECT_EQ(rows.columnName(3), "icon");
    ASSERT_EQ(rows.step().value(), SqliteStatement::Step::row);
    EXPECT_EQ(rows.columnInt64(0), firstId);
    EXPECT_EQ(rows.columnText(1), "Zürich 'quoted'");
    EXPECT_EQ(rows.columnDouble(2), 0.25);
    EXPECT_EQ(rows.columnBlob(3), icon);
    ASSERT_EQ(rows.step().value(), SqliteStatement::Step::row);
    EXPECT_TRUE(rows.isNull(2));
    EXPECT_EQ(rows.columnOptionalInt64(2), std::nullopt);
    EXPECT_FALSE(rows.isNull(3));  // an empty blob is not NULL
    EXPECT_EQ(rows.columnBlob(3), SqliteStatement::Blob{});
    EXPECT_EQ(rows.step().value(), SqliteStatement::Step::done);

    ASSERT_TRUE(rows.reset());
    std::vector<std::string> names;
    ASSERT_TRUE(rows.forEachRow([&] { names.push_back(rows.columnText(1)); }));
    EXPECT_EQ(names, (std::vector<std::string>{"Zürich 'quoted'", "Empty"}));
    // The lowest 64-bit integer has no positive counterpart, so abs() overflows. That happens
    // while stepping: prepare succeeds and forEachRow has to pass the error on.
    auto overflow = db_->prepare("SELECT abs(-9223372036854775807 - 1)");
    EXPECT_FALSE(overflow.value().forEachRow([] { ADD_FAILURE() << "no row before the error"; }));
}

TEST_F(SqliteDatabaseTest, ErrorsCarrySqlitesCodeAndMessage) {
    auto bad = db_->prepare("SELEC name FROM server");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().domain, kSqliteErrorDomain);
    EXPECT_EQ(bad.error().code, SQLITE_ERROR);
    EXPECT_NE(bad.error().localizedDescription.find("syntax error"), std::string::npos);
    // SQLite's own syntax message quotes just the word it stopped at, so this shows that the error
    // also carries the statement's text.
    EXPECT_NE(bad.error().localizedDescription.find("SELEC name"), std::string::npos);

    auto missing = db_->prepare("SELECT nope FROM server");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().localizedDescription.find("no such column: nope"), std::string::npos);

    auto statement = db_->prepare("SELECT :a");
    EXPECT_FALSE(statement.value().bind(":b", 1));
    // The statement has one parameter, so index 5 is out of range.
    EXPECT_EQ(statement.value().bind(5, 1).error().code, SQLITE_RANGE);

    // The folder "absent" does not exist, and SQLite creates no folders.
    auto opened =
        SqliteDatabase::open(directory_.file("absent/x.sqlite"), SqliteDatabase::Mode::readWrite);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, SQLITE_CANTOPEN);
}

TEST_F(SqliteDatabaseTest, FailingTransactionRollsEverythingBack) {
    ASSERT_TRUE(db_->exec("INSERT INTO server (name) VALUES ('kept')"));
    Status failed = db_->transaction([&]() -> Status {
        if (Status s = db_->exec("INSERT INTO server (name) VALUES ('first')"); !s) {
            return s;
        }
        // 'kept' was inserted before the transaction, so this step breaks the UNIQUE rule after
        // 'first' went in. The rollback must take 'first' away and leave 'kept', hence a count of
        // 1.
        auto duplicate = db_->prepare("INSERT INTO server (name) VALUES ('kept')");
        auto stepped = duplicate.value().step();
        if (!stepped) {
            return stepped.error();
        }
        return success();
    });
    ASSERT_FALSE(failed);
    // The extended code, which tells a UNIQUE violation from the other constraint failures.
    EXPECT_EQ(failed.error().code, SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_NE(failed.error().localizedDescription.find("UNIQUE constraint failed: server.name"),
              std::string::npos);
    EXPECT_EQ(count(), 1);

    // A body's own error rolls back as well; a good body commits.
    Status refused = db_->transaction([&]() -> Status {
        EXPECT_TRUE(db_->exec("INSERT INTO server (name) VALUES ('second')"));
        return Error{"QoxVPNError", 1, "stop"};
    });
    EXPECT_EQ(refused.error().domain, "QoxVPNError");
    EXPECT_EQ(count(), 1);
    ASSERT_TRUE(
        db_->transaction([&] { return db_->exec("INSERT INTO server (name) VALUES ('x')"); }));
    EXPECT_EQ(count(), 2);
}

}  // namespace
}  // namespace qox::platform
