#pragma once

#include "core/app_error.h"
#include "core/app_notification.h"
#include "platform/error.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace qox::platform {
class SqliteDatabase;
}

namespace qox::core {

// The one context through which the store is read and written. Inserted records stay in memory
// until save(); fetches see them, and a stored record is one object for as long as the context
// lives, so changes made to it are saved too. Without a store (it could not be opened) fetches
// find only inserted records and save() fails.
class ManagedObjectContext {
  public:
    // `store` may be null; it must outlive the context.
    explicit ManagedObjectContext(platform::SqliteDatabase* store);

    std::shared_ptr<AppError> insertAppError();

    // Records of the domain (exact, case-sensitive) whose code is one of `codes`, ordered by
    // code, then stored before inserted, then in insertion order.
    Result<std::vector<std::shared_ptr<AppError>>> fetchAppErrors(
        std::string_view domain, const std::vector<std::int64_t>& codes);

    Result<std::vector<AppNotification>> fetchAppNotifications();

    bool hasChanges() const;
    // Writes inserted and changed records in one transaction; on failure nothing is written
    // and the changes stay in the context.
    Status save();

  private:
    struct Registered {
        std::shared_ptr<AppError> object;
        AppError saved;  // the values as stored, to find changes
    };

    platform::SqliteDatabase* store_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<AppError>> inserted_;
    std::map<std::int64_t, Registered> registered_;  // by row id
};

}  // namespace qox::core
