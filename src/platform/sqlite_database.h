#pragma once

#include "platform/error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qox::platform {

// Errors carry domain "SQLite", sqlite's extended result code, and sqlite's message with what
// was being done.
inline constexpr const char* kSqliteErrorDomain = "SQLite";

class SqliteStatement;

// One connection. Not thread-safe: use it from one thread at a time (the connection is opened in
// SQLite's multi-thread mode).
class SqliteDatabase {
  public:
    enum class Mode { readOnly, readWrite, readWriteCreate };

    // Opens (and with readWriteCreate creates) the database at `path`; ":memory:" works too.
    // A new file is created 0600 (SQLite gives its journals the same mode). Foreign keys are
    // enforced and a busy database is waited on for up to `busyTimeoutMs`.
    static Result<std::unique_ptr<SqliteDatabase>> open(const std::string& path,
                                                        Mode mode = Mode::readWriteCreate,
                                                        int busyTimeoutMs = 5000);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs one or more statements that take no parameters and return no rows of interest.
    Status exec(const std::string& sql);
    Result<SqliteStatement> prepare(std::string_view sql);

    // Runs `body` inside BEGIN IMMEDIATE … COMMIT; an error from `body` (or from COMMIT) rolls
    // everything back and is returned. Transactions do not nest.
    Status transaction(const std::function<Status()>& body);

    // Reads every page of the file (PRAGMA quick_check); an error when it is damaged.
    Status checkIntegrity();
    // Whether `error` says the file is not a database or is damaged, as opposed to being
    // busy, unreadable or missing.
    static bool isDamagedFile(const Error& error);

    std::int64_t lastInsertRowId() const;
    int changes() const;
    sqlite3* handle() const { return db_; }

    Error error(int code, const std::string& context) const;

  private:
    explicit SqliteDatabase(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

class SqliteStatement {
  public:
    enum class Step { row, done };
    using Blob = std::vector<std::uint8_t>;

    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    ~SqliteStatement();

    // Parameters count from 1, as in SQL; names include their sigil (":name").
    Status bindNull(int index);
    Status bind(int index, std::int64_t value);
    Status bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Status bind(int index, double value);
    Status bind(int index, std::string_view text);
    Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Status bind(int index, const Blob& blob);
    template <typename T>
    Status bind(const std::string& name, const T& value) {
        auto index = parameterIndex(name);
        if (!index) {
            return index.error();
        }
        return bind(index.value(), value);
    }
    Status bindNull(const std::string& name);
    Result<int> parameterIndex(const std::string& name) const;

    Result<Step> step();
    // Steps to the end, calling `onRow` at each row; a failed step ends it with its error.
    Status forEachRow(const std::function<void()>& onRow);
    // Ready to run again; bindings are kept until clearBindings().
    Status reset();
    void clearBindings();

    // Columns count from 0. Reading a NULL gives 0, "" or an empty blob; test with isNull.
    int columnCount() const;
    std::string columnName(int column) const;
    bool isNull(int column) const;
    std::int64_t columnInt64(int column) const;
    double columnDouble(int column) const;
    std::string columnText(int column) const;
    Blob columnBlob(int column) const;
    std::optional<std::int64_t> columnOptionalInt64(int column) const;
    std::optional<std::string> columnOptionalText(int column) const;

  private:
    friend class SqliteDatabase;
    SqliteStatement(const SqliteDatabase* database, sqlite3_stmt* statement)
        : database_(database), statement_(statement) {}
    Status check(int code, const std::string& context) const;

    const SqliteDatabase* database_;
    sqlite3_stmt* statement_;
};

}  // namespace qox::platform
