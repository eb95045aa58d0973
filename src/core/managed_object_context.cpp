/*
 * Reads and writes AppError and AppNotification rows in SQLite while tracking edits to the
 * AppError objects it hands out. New objects wait in inserted_; fetched ones sit in registered_
 * under their row id, next to a snapshot of the values as stored. Comparing object and snapshot is
 * how hasChanges and save find edits, so callers simply change the shared objects. save writes
 * both groups in one transaction and only then moves the inserted objects into registered_ and
 * renews the snapshots. One mutex guards the two collections, and each public method holds it
 * throughout.
 */
#include "core/managed_object_context.h"

#include "platform/sqlite_database.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qox::core {
namespace {

using platform::SqliteStatement;

// readAppError reads these columns by position, so the two must change together. The row id comes
// first because it is the key into registered_.
constexpr const char* kAppErrorColumns =
    "rowid, id, domain, code, title, message, url, action, primaryCta, secondaryCta";

// A missing text is stored as NULL, not as an empty string, so the difference survives a save and
// a later fetch.
Status bindOptional(SqliteStatement& statement, int index, const std::optional<std::string>& text) {
    return text ? statement.bind(index, std::string_view(*text)) : statement.bindNull(index);
}

// Binds the nine attributes to ?1..?9, in column order after rowid.
Status bindAppError(SqliteStatement& statement, const AppError& error) {
    // The null entry marks the place of code, the one attribute that is not optional text. At i =
    // 2 the loop therefore binds error.code to ?3. The order must match the column lists of both
    // the INSERT and the UPDATE in save().
    const std::optional<std::string>* texts[] = {
        &error.id,  &error.domain, nullptr,           &error.title,       &error.message,
        &error.url, &error.action, &error.primaryCta, &error.secondaryCta};
    for (int i = 0; i < 9; ++i) {
        Status status = texts[i] != nullptr ? bindOptional(statement, i + 1, *texts[i])
                                            : statement.bind(i + 1, error.code);
        if (!status) {
            return status;
        }
    }
    return success();
}

// Column 0 is the row id, which is not part of the record, so the attributes start at 1.
AppError readAppError(const SqliteStatement& row) {
    AppError error;
    error.id = row.columnOptionalText(1);
    error.domain = row.columnOptionalText(2);
    error.code = row.columnInt64(3);
    error.title = row.columnOptionalText(4);
    error.message = row.columnOptionalText(5);
    error.url = row.columnOptionalText(6);
    error.action = row.columnOptionalText(7);
    error.primaryCta = row.columnOptionalText(8);
    error.secondaryCta = row.columnOptionalText(9);
    return error;
}

std::optional<AppNotification::Date> readDate(const SqliteStatement& row, int column) {
    if (row.isNull(column)) {
        return std::nullopt;
    }
    // The column holds seconds, possibly with a fraction; duration_cast drops whatever is finer
    // than the date's own tick.
    std::chrono::duration<double> seconds(row.columnDouble(column));
    return AppNotification::Date(
        std::chrono::duration_cast<AppNotification::Date::duration>(seconds));
}

Error noStoreError() {
    return Error{"CoreData", 134060, "The store coordinator has no persistent store",
                 nlohmann::json::object()};
}

}  // namespace

ManagedObjectContext::ManagedObjectContext(platform::SqliteDatabase* store) : store_(store) {}

// The caller fills in the returned object afterwards. The context shares it, so save() writes the
// values it has at that time, not those at insertion.
std::shared_ptr<AppError> ManagedObjectContext::insertAppError() {
    auto object = std::make_shared<AppError>();
    std::lock_guard lock(mutex_);
    inserted_.push_back(object);
    return object;
}

Result<std::vector<std::shared_ptr<AppError>>> ManagedObjectContext::fetchAppErrors(
    std::string_view domain, const std::vector<std::int64_t>& codes) {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<AppError>> found;
    // With no codes nothing can match, so the query is skipped; the loop over inserted_ then finds
    // nothing either.
    if (store_ != nullptr && !codes.empty()) {
        // "=" rather than LIKE: SQLite's LIKE ignores case, and the domain must match exactly.
        std::string sql = std::string("SELECT ") + kAppErrorColumns +
                          " FROM AppError WHERE domain = ?1 AND code IN (";
        // Parameter 1 is the domain, so codes start at 2: three codes give "IN (?2, ?3, ?4)". Only
        // numbered placeholders enter the SQL text, and the values are bound below with the same
        // offset. A code listed twice does not return its row twice, as IN only tests membership.
        for (std::size_t i = 0; i < codes.size(); ++i) {
            sql += (i == 0 ? "?" : ", ?") + std::to_string(i + 2);
        }
        sql += ") ORDER BY code, rowid";
        auto statement = store_->prepare(sql);
        if (!statement) {
            return statement.error();
        }
        auto& query = statement.value();
        if (Status status = query.bind(1, domain); !status) {
            return status.error();
        }
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (Status status = query.bind(static_cast<int>(i + 2), codes[i]); !status) {
                return status.error();
            }
        }
        Status read = query.forEachRow([&] {
            const std::int64_t rowId = query.columnInt64(0);
            // A row seen before yields its existing object and its columns are not read again, so
            // unsaved edits are kept and all holders share one object.
            auto it = registered_.find(rowId);
            if (it == registered_.end()) {
                AppError values = readAppError(query);
                // Two separate copies are made: one for callers to edit, and one as the snapshot
                // that edits are measured against.
                it = registered_
                         .emplace(rowId, Registered{std::make_shared<AppError>(values), values})
                         .first;
            }
            found.push_back(it->second.object);
        });
        if (!read) {
            return read.error();
        }
    }
    // Unsaved records are not in the database, so the same domain and code test is repeated here
    // in memory.
    for (const auto& object : inserted_) {
        if (object->domain == domain &&
            std::find(codes.begin(), codes.end(), object->code) != codes.end()) {
            found.push_back(object);
        }
    }
    // Stability matters: stored records were added first and stay ahead of inserted ones with an
    // equal code. Stored codes 5 and 9 plus an inserted 5 come out as stored 5, inserted 5, stored
    // 9.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a->code < b->code; });
    return found;
}

// Unlike the error records, these are plain copies that are not registered, so changing them has
// no effect on save().
Result<std::vector<AppNotification>> ManagedObjectContext::fetchAppNotifications() {
    std::lock_guard lock(mutex_);
    std::vector<AppNotification> notifications;
    if (store_ == nullptr) {
        return notifications;
    }
    // The columns are read by position below, so a column added in the middle shifts every index
    // after it.
    auto statement = store_->prepare(
        "SELECT appVersionFrom, appVersionTo, id, title, message, category, type, createdAt, "
        "ctaPrimaryAction, ctaPrimaryTitle, ctaPrimaryValue, ctaSecondaryTitle, "
        "ctaSecondaryAction, ctaSecondaryValue, icon, closed, seen, clicked, username "
        "FROM AppNotification ORDER BY rowid");
    if (!statement) {
        return statement.error();
    }
    auto& query = statement.value();
    Status read = query.forEachRow([&] {
        AppNotification n;
        n.appVersionFrom = query.columnDouble(0);
        n.appVersionTo = query.columnDouble(1);
        n.id = query.columnOptionalText(2);
        n.title = query.columnOptionalText(3);
        n.message = query.columnOptionalText(4);
        n.category = query.columnOptionalText(5);
        n.type = query.columnOptionalText(6);
        n.createdAt = readDate(query, 7);
        n.ctaPrimaryAction = query.columnOptionalText(8);
        n.ctaPrimaryTitle = query.columnOptionalText(9);
        n.ctaPrimaryValue = query.columnOptionalText(10);
        n.ctaSecondaryTitle = query.columnOptionalText(11);
        n.ctaSecondaryAction = query.columnOptionalText(12);
        n.ctaSecondaryValue = query.columnOptionalText(13);
        n.icon = query.columnOptionalText(14);
        n.closed = query.columnInt64(15) != 0;
        n.seen = query.columnInt64(16) != 0;
        n.clicked = query.columnInt64(17) != 0;
        n.username = query.columnOptionalText(18);
        notifications.push_back(std::move(n));
    });
    if (!read) {
        return read.error();
    }
    return notifications;
}

// An inserted record counts even if nobody has filled it in. A stored one counts only while it
// differs from its snapshot, so an edit that is undone is no longer a change.
bool ManagedObjectContext::hasChanges() const {
    std::lock_guard lock(mutex_);
    if (!inserted_.empty()) {
        return true;
    }
    return std::any_of(registered_.begin(), registered_.end(), [](const auto& entry) {
        return *entry.second.object != entry.second.saved;
    });
}

Status ManagedObjectContext::save() {
    std::lock_guard lock(mutex_);
    if (store_ == nullptr) {
        return noStoreError();
    }
    // Written values are collected here and reach the context's own state only after the
    // transaction succeeds. A failure halfway thus leaves inserted_ and the snapshots untouched,
    // and save() can be called again.
    std::vector<std::pair<std::int64_t, AppError>> insertedRows;
    std::vector<std::pair<std::int64_t, AppError>> updatedRows;
    Status status = store_->transaction([&]() -> Status {
        if (!inserted_.empty()) {
            auto insert = store_->prepare(
                "INSERT INTO AppError (id, domain, code, title, message, url, action, primaryCta, "
                "secondaryCta) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
            if (!insert) {
                return insert.error();
            }
            for (const auto& object : inserted_) {
                // The same copy is bound and later kept as the snapshot, so the snapshot is what
                // was written.
                AppError values = *object;
                if (Status bound = bindAppError(insert.value(), values); !bound) {
                    return bound;
                }
                if (auto step = insert.value().step(); !step) {
                    return step.error();
                }
                // The row id has to be taken before the next insert replaces it.
                insertedRows.emplace_back(store_->lastInsertRowId(), std::move(values));
                // The statement is prepared once and reused, so it must be reset before the next
                // record is bound.
                if (Status reset = insert.value().reset(); !reset) {
                    return reset;
                }
            }
        }
        for (const auto& [rowId, entry] : registered_) {
            if (*entry.object == entry.saved) {
                continue;
            }
            auto update = store_->prepare(
                "UPDATE AppError SET id = ?1, domain = ?2, code = ?3, title = ?4, message = ?5, "
                "url = ?6, action = ?7, primaryCta = ?8, secondaryCta = ?9 WHERE rowid = ?10");
            if (!update) {
                return update.error();
            }
            AppError values = *entry.object;
            if (Status bound = bindAppError(update.value(), values); !bound) {
                return bound;
            }
            // bindAppError fills ?1 to ?9 only; the row to update is bound separately.
            if (Status bound = update.value().bind(10, rowId); !bound) {
                return bound;
            }
            if (auto step = update.value().step(); !step) {
                return step.error();
            }
            updatedRows.emplace_back(rowId, std::move(values));
        }
        return success();
    });
    if (!status) {
        return status;
    }
    // insertedRows has one entry for each inserted object in the same order, so index i pairs
    // them. The caller's own object is registered, so a later fetch returns that object rather
    // than a second copy.
    for (std::size_t i = 0; i < inserted_.size(); ++i) {
        registered_.emplace(insertedRows[i].first,
                            Registered{inserted_[i], std::move(insertedRows[i].second)});
    }
    inserted_.clear();
    for (auto& [rowId, values] : updatedRows) {
        // Only the snapshot is replaced. The object already holds these values and now compares as
        // unchanged.
        registered_[rowId].saved = std::move(values);
    }
    return success();
}

}  // namespace qox::core
