/*
 * Wraps SQLite connections and prepared statements so that failures come back as Status or Result
 * values. SqliteDatabase::open() makes the connection, prepare() turns SQL into a SqliteStatement,
 * and the caller then binds parameters, steps and reads columns of the current row. A statement
 * keeps a plain pointer to its database for error texts, so the database object must outlive the
 * use of its statements. SQLite's codes are passed on in their extended form, and isDamagedFile()
 * reduces them again to tell damage from other failures.
 */
#include "platform/sqlite_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <limits>

namespace qox::platform {
namespace {

// SQLite creates a file 0644 less the umask; a file made first keeps our mode.
Status createPrivately(const std::string& path) {
    // SQLite takes an empty path as a temporary database and ":memory:" has no file; a "file:"
    // name may be a URI. Creating a file under such a name would leave a stray one behind.
    if (path.empty() || path == ":memory:" || path.starts_with("file:")) {
        return success();
    }
    // O_EXCL creates the file or fails, so a file that exists keeps its content and its mode. The
    // new file has no bytes, which SQLite accepts as an empty database.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return success();
    }
    if (errno == EEXIST) {
        return success();
    }
    // Saved first, because building the message below may change errno.
    const int code = errno;
    Error error{kSqliteErrorDomain, SQLITE_CANTOPEN,
                "Cannot create database " + path + ": " + std::strerror(code)};
    error.userInfo["path"] = path;
    return error;
}

}  // namespace

Result<std::unique_ptr<SqliteDatabase>> SqliteDatabase::open(const std::string& path, Mode mode,
                                                             int busyTimeoutMs) {
    // With extended codes on from the start, a failed open already reports its specific cause.
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    switch (mode) {
        case Mode::readOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
        case Mode::readWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case Mode::readWriteCreate:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
    }
    // Must come before sqlite3_open_v2(), which would otherwise create the file with its own mode.
    // The other modes must not bring a missing file into being.
    if (mode == Mode::readWriteCreate) {
        if (Status created = createPrivately(path); !created) {
            return created.error();
        }
    }
    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // SQLite usually hands out a connection even when opening fails. It has to be closed, and its
    // message copied before that, since the text belongs to the connection.
    if (code != SQLITE_OK) {
        std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        sqlite3_close_v2(db);
        Error error{kSqliteErrorDomain, code, "Cannot open database " + path + ": " + message};
        error.userInfo["path"] = path;
        return error;
    }
    // Owned from here on, so the early return below closes the connection. The constructor is
    // private, which rules out make_unique.
    std::unique_ptr<SqliteDatabase> database(new SqliteDatabase(db));
    sqlite3_busy_timeout(db, busyTimeoutMs);
    // SQLite keeps this setting per connection, so each open has to switch it on. The busy
    // time-out is set before it and covers this statement too.
    if (Status status = database->exec("PRAGMA foreign_keys = ON"); !status) {
        return status.error();
    }
    return database;
}

SqliteDatabase::~SqliteDatabase() {
    // Unlike sqlite3_close(), the v2 call accepts statements not yet finalized: SQLite frees the
    // connection once the last of them is gone.
    sqlite3_close_v2(db_);
}

Error SqliteDatabase::error(int code, const std::string& context) const {
    // The connection's message matches `code` only right after the failing call; otherwise fall
    // back to the generic text for the code.
    std::string message =
        sqlite3_extended_errcode(db_) == code ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    return Error{kSqliteErrorDomain, code, context + ": " + message};
}

// Stops at the first statement that fails. Those before it in the same text stay in effect unless
// a transaction around them is rolled back.
Status SqliteDatabase::exec(const std::string& sql) {
    char* message = nullptr;
    int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        std::string text = message != nullptr ? message : sqlite3_errstr(code);
        // The message is allocated by SQLite and must be freed with its own function, after the
        // copy above.
        sqlite3_free(message);
        return Error{kSqliteErrorDomain, sqlite3_extended_errcode(db_),
                     "Cannot run \"" + sql + "\": " + text};
    }
    return success();
}

Result<SqliteStatement> SqliteDatabase::prepare(std::string_view sql) {
    // SQLite takes the length as an int. Passing a length at all lets `sql` be a view without a
    // terminating zero.
    if (sql.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return Error{kSqliteErrorDomain, SQLITE_TOOBIG, "Statement too long"};
    }
    sqlite3_stmt* statement = nullptr;
    int code =
        sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (code != SQLITE_OK) {
        return error(code, "Cannot prepare \"" + std::string(sql) + "\"");
    }
    // Blank text or a lone comment compiles to no statement and still reports SQLITE_OK. It is
    // refused here so that a SqliteStatement from prepare() has something to run.
    if (statement == nullptr) {
        return Error{kSqliteErrorDomain, SQLITE_MISUSE, "Empty statement"};
    }
    return SqliteStatement(this, statement);
}

// BEGIN IMMEDIATE takes the write lock up front, so a wait for another writer happens before
// `body` has done anything. A nested call fails at its own BEGIN and returns without running its
// body.
Status SqliteDatabase::transaction(const std::function<Status()>& body) {
    if (Status begun = exec("BEGIN IMMEDIATE"); !begun) {
        return begun;
    }
    Status result = body();
    if (result) {
        result = exec("COMMIT");
    }
    // Autocommit is off (0) while a transaction is open. Some errors, such as a full disk, can
    // make SQLite roll back by itself, and a second ROLLBACK would then fail.
    if (!result && sqlite3_get_autocommit(db_) == 0) {
        // A failed COMMIT may leave the transaction open; the body's error is what matters.
        (void)exec("ROLLBACK");
    }
    return result;
}

// The argument 1 stops the check at the first problem, so one row comes back: "ok" or a
// description. Damage found this way is reported as SQLITE_CORRUPT, which isDamagedFile()
// recognises, while a failure to run the check keeps its own code.
Status SqliteDatabase::checkIntegrity() {
    auto check = prepare("PRAGMA quick_check(1)");
    if (!check) {
        return check.error();
    }
    auto step = check.value().step();
    if (!step) {
        return step.error();
    }
    if (step.value() == SqliteStatement::Step::row && check.value().columnText(0) != "ok") {
        return Error{kSqliteErrorDomain, SQLITE_CORRUPT,
                     "Damaged database: " + check.value().columnText(0)};
    }
    return success();
}

bool SqliteDatabase::isDamagedFile(const Error& error) {
    // The low byte of an extended code is the primary one: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 0xff gives 11, SQLITE_CORRUPT.
    const long primary = error.code & 0xff;
    return error.domain == kSqliteErrorDomain &&
           (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB);
}

std::int64_t SqliteDatabase::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(db_);
}

int SqliteDatabase::changes() const {
    return sqlite3_changes(db_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : database_(other.database_), statement_(other.statement_) {
    // The moved-from statement must not finalize what it gave away; finalizing a null pointer does
    // nothing.
    other.statement_ = nullptr;
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        database_ = other.database_;
        statement_ = other.statement_;
        other.statement_ = nullptr;
    }
    return *this;
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

Status SqliteStatement::check(int code, const std::string& context) const {
    if (code == SQLITE_OK) {
        return success();
    }
    return database_->error(code, context + " in \"" + sqlite3_sql(statement_) + "\"");
}

Status SqliteStatement::bindNull(int index) {
    return check(sqlite3_bind_null(statement_, index),
                 "Cannot bind NULL to parameter " + std::to_string(index));
}

Status SqliteStatement::bind(int index, std::int64_t value) {
    return check(sqlite3_bind_int64(statement_, index, value),
                 "Cannot bind parameter " + std::to_string(index));
}

Status SqliteStatement::bind(int index, double value) {
    return check(sqlite3_bind_double(statement_, index, value),
                 "Cannot bind parameter " + std::to_string(index));
}

Status SqliteStatement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the view need not last until
    // step().
    return check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8),
                 "Cannot bind parameter " + std::to_string(index));
}

Status SqliteStatement::bind(int index, const Blob& blob) {
    // A null pointer would bind NULL; an empty blob must stay an empty blob.
    static const std::uint8_t empty = 0;
    const void* data = blob.empty() ? &empty : blob.data();
    return check(sqlite3_bind_blob64(statement_, index, data, blob.size(), SQLITE_TRANSIENT),
                 "Cannot bind parameter " + std::to_string(index));
}

Status SqliteStatement::bindNull(const std::string& name) {
    auto index = parameterIndex(name);
    if (!index) {
        return index.error();
    }
    return bindNull(index.value());
}

Result<int> SqliteStatement::parameterIndex(const std::string& name) const {
    int index = sqlite3_bind_parameter_index(statement_, name.c_str());
    // Parameters count from 1, which leaves 0 to mean that the name was not found.
    if (index == 0) {
        return Error{kSqliteErrorDomain, SQLITE_RANGE,
                     "No parameter " + name + " in \"" + sqlite3_sql(statement_) + "\""};
    }
    return index;
}

Result<SqliteStatement::Step> SqliteStatement::step() {
    int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) {
        return Step::row;
    }
    if (code == SQLITE_DONE) {
        return Step::done;
    }
    // Keep the specific code (e.g. SQLITE_CONSTRAINT_UNIQUE) rather than the generic one.
    return database_->error(sqlite3_extended_errcode(database_->handle()),
                            std::string("Cannot run \"") + sqlite3_sql(statement_) + "\"");
}

// The callback gets no arguments and reads the columns from this statement. Rows already stepped
// over are not repeated, and the statement is not reset at the end.
Status SqliteStatement::forEachRow(const std::function<void()>& onRow) {
    while (true) {
        auto next = step();
        if (!next) {
            return next.error();
        }
        if (next.value() == Step::done) {
            return success();
        }
        onRow();
    }
}

// sqlite3_reset() returns the error of the last failed step again, so an error here can be an old
// one; the statement is reset all the same.
Status SqliteStatement::reset() {
    return check(sqlite3_reset(statement_), "Cannot reset");
}

void SqliteStatement::clearBindings() {
    sqlite3_clear_bindings(statement_);
}

int SqliteStatement::columnCount() const {
    return sqlite3_column_count(statement_);
}

std::string SqliteStatement::columnName(int column) const {
    const char* name = sqlite3_column_name(statement_, column);
    return name != nullptr ? name : "";
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::columnInt64(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double SqliteStatement::columnDouble(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::string SqliteStatement::columnText(int column) const {
    // The text is fetched before its size because fetching may convert the value to UTF-8 and so
    // change the byte count. Using the size keeps zero bytes inside the text.
    const auto* text = sqlite3_column_text(statement_, column);
    int size = sqlite3_column_bytes(statement_, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text), size) : "";
}

SqliteStatement::Blob SqliteStatement::columnBlob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    int size = sqlite3_column_bytes(statement_, column);
    // SQLite gives a null pointer for an empty blob as well as for NULL; isNull() tells them
    // apart.
    return data != nullptr ? Blob(data, data + size) : Blob{};
}

std::optional<std::int64_t> SqliteStatement::columnOptionalInt64(int column) const {
    return isNull(column) ? std::nullopt : std::optional(columnInt64(column));
}

std::optional<std::string> SqliteStatement::columnOptionalText(int column) const {
    return isNull(column) ? std::nullopt : std::optional(columnText(column));
}

}  // namespace qox::platform
