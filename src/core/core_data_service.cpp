/*
 * Keeps the app's records in a SQLite file and hands out one context over it. Nothing is opened at
 * construction: the first request for the context runs the set-up once, which prepares the folder
 * and file, checks integrity and brings the tables up to the model. A damaged store is moved aside
 * and replaced by a fresh one. When no store can be opened, the failure is logged and the context
 * is built over a null store, which hasStore() lets callers detect.
 */
#include "core/core_data_service.h"

#include "core/localizer.h"
#include "platform/atomic_file.h"
#include "platform/bundle.h"
#include "platform/log.h"
#include "platform/shared_instance.h"
#include "platform/sqlite_database.h"
#include "platform/xdg_paths.h"

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <set>

namespace qox::core {
namespace {

// A function-local static is built at first use, so shared() and setShared() work on the same
// holder whatever the order of static initialisation.
platform::SharedInstance<CoreDataService>& sharedInstance() {
    static platform::SharedInstance<CoreDataService> instance;
    return instance;
}

// Both texts are pasted into SQL as they stand; the type may also carry constraints and a default.
struct Column {
    const char* name;
    const char* type;
};

struct Entity {
    const char* name;
    std::vector<Column> columns;
};

// The object model: one table per entity, one column per attribute. Every attribute may be
// unset, as the built-in records leave some out.
const std::vector<Entity>& model() {
    // A new attribute must be nullable or have a non-null default: SQLite refuses to add a NOT
    // NULL column without one to an existing table.
    static const std::vector<Entity> entities = {
        {AppError::kEntityName,
         {{"id", "TEXT"},
          {"domain", "TEXT"},
          {"code", "INTEGER NOT NULL DEFAULT 0"},
          {"title", "TEXT"},
          {"message", "TEXT"},
          {"url", "TEXT"},
          {"action", "TEXT"},
          {"primaryCta", "TEXT"},
          {"secondaryCta", "TEXT"}}},
        {AppNotification::kEntityName,
         {{"appVersionFrom", "REAL NOT NULL DEFAULT 0"},
          {"appVersionTo", "REAL NOT NULL DEFAULT 0"},
          {"id", "TEXT"},
          {"title", "TEXT"},
          {"message", "TEXT"},
          {"category", "TEXT"},
          {"type", "TEXT"},
          {"createdAt", "REAL"},  // seconds since 1970
          {"ctaPrimaryAction", "TEXT"},
          {"ctaPrimaryTitle", "TEXT"},
          {"ctaPrimaryValue", "TEXT"},
          {"ctaSecondaryTitle", "TEXT"},
          {"ctaSecondaryAction", "TEXT"},
          {"ctaSecondaryValue", "TEXT"},
          {"icon", "TEXT"},
          {"closed", "INTEGER NOT NULL DEFAULT 0"},
          {"seen", "INTEGER NOT NULL DEFAULT 0"},
          {"clicked", "INTEGER NOT NULL DEFAULT 0"},
          {"username", "TEXT"}}},
    };
    return entities;
}

// Creates missing tables and adds attributes an older store lacks, keeping every row: the
// lightweight migration a model change needs. Nothing is ever dropped.
Status migrate(platform::SqliteDatabase& db) {
    // Tables, added columns and the index share one transaction, and the first failing statement
    // ends the work with its error.
    return db.transaction([&]() -> Status {
        for (const auto& entity : model()) {
            std::string create =
                std::string("CREATE TABLE IF NOT EXISTS \"") + entity.name + "\" (";
            // The separator goes before each column but the first, giving: "id" TEXT, "domain"
            // TEXT, and so on.
            for (std::size_t i = 0; i < entity.columns.size(); ++i) {
                create += (i == 0 ? "\"" : ", \"") + std::string(entity.columns[i].name) + "\" " +
                          entity.columns[i].type;
            }
            create += ")";
            if (Status status = db.exec(create); !status) {
                return status;
            }
            // Read after the CREATE, which leaves an existing table untouched. A table just
            // created already has all its columns, so the loop below adds nothing to it.
            auto info = db.prepare(std::string("PRAGMA table_info(\"") + entity.name + "\")");
            if (!info) {
                return info.error();
            }
            std::set<std::string> present;
            // Column 1 of a table_info row is the attribute's name.
            Status read =
                info.value().forEachRow([&] { present.insert(info.value().columnText(1)); });
            if (!read) {
                return read;
            }
            for (const auto& column : entity.columns) {
                if (present.count(column.name) == 0) {
                    // SQLite puts the new column at the end, so an older store's column order can
                    // differ from the model's. Existing rows read the declared default, or NULL.
                    Status status = db.exec(std::string("ALTER TABLE \"") + entity.name +
                                            "\" ADD COLUMN \"" + column.name + "\" " + column.type);
                    if (!status) {
                        return status;
                    }
                }
            }
        }
        // Must follow the loop: an older table may have gained domain or code only just now.
        return db.exec(
            "CREATE INDEX IF NOT EXISTS \"AppError_domain_code\" ON \"AppError\" (domain, code)");
    });
}

// Integrity is checked before migrating, so a file found damaged is not written to. On failure the
// database object is destroyed on return, before the caller moves the file.
Result<std::unique_ptr<platform::SqliteDatabase>> openAndMigrate(const std::string& path) {
    auto opened = platform::SqliteDatabase::open(path);
    if (!opened) {
        return opened.error();
    }
    if (Status status = opened.value()->checkIntegrity(); !status) {
        return status.error();
    }
    if (Status status = migrate(*opened.value()); !status) {
        return status.error();
    }
    return opened;
}

// Moves a damaged store aside as the settings file is, together with SQLite's companion
// files: a journal left next to a fresh store would be played back into it.
Result<std::string> moveDamagedStoreAside(const std::string& path) {
    auto moved = platform::moveAside(path);
    if (!moved) {
        return moved.error();
    }
    // Each companion keeps its suffix behind the store's new name, so the set stays together for
    // inspection. Those that do not exist are skipped.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string companion = path + suffix;
        if (::access(companion.c_str(), F_OK) == 0 &&
            ::rename(companion.c_str(), (moved.value() + suffix).c_str()) != 0) {
            return Error{"CoreData", errno, "Cannot move aside " + companion,
                         nlohmann::json::object()};
        }
    }
    return moved;
}

// Makes the path usable, then opens it. The order matters: folder first, then the kind of file,
// then its permissions, and SQLite last.
Result<std::unique_ptr<platform::SqliteDatabase>> openStore(const std::string& path) {
    // The data folder does not exist on a first run; SQLite would fail rather than create it.
    const auto folder = std::filesystem::path(path).parent_path();
    // A bare file name has no parent folder, so there is nothing to create.
    if (!folder.empty() && !platform::makeDirectories(folder.string())) {
        return Error{"CoreData", 1, "Cannot create the folder " + folder.string(),
                     nlohmann::json::object()};
    }
    // Something that is not a file (a folder) at the store's path would fail on every start.
    std::error_code ignored;
    // status() follows links, so a link to a regular file passes. A path that does not exist
    // passes too, as on a first run.
    const auto kind = std::filesystem::status(path, ignored).type();
    if (kind != std::filesystem::file_type::not_found &&
        kind != std::filesystem::file_type::regular) {
        auto moved = moveDamagedStoreAside(path);
        if (!moved) {
            return Error{"CoreData", 3,
                         "The data store " + path + " is not a file and cannot be moved aside: " +
                             moved.error().localizedDescription,
                         nlohmann::json::object()};
        }
        platform::Log::line("Data store " + path + " is not a file; moved to " + moved.value() +
                            "; starting with a fresh store");
    }
    // A store readable by others is made private, like the other stores; one that cannot be is
    // not opened but moved aside.
    for (const std::string& file : {path, path + "-journal", path + "-wal", path + "-shm"}) {
        auto tightened = platform::makePrivate(file, 0600);
        if (tightened && tightened.value()) {
            platform::Log::line("Data store file " + file +
                                " was open to other users, made private");
        } else if (!tightened && file == path) {
            auto moved = moveDamagedStoreAside(path);
            // Reports why the file could not be made private, not why the move failed.
            if (!moved) return tightened.error();
            platform::Log::line("Data store " + path + " cannot be made private; moved to " +
                                moved.value() + "; starting with a fresh store");
        }
    }
    auto opened = openAndMigrate(path);
    // Only damage leads to a replacement. Any other failure is returned with the file left in
    // place, so a passing problem does not cost the user the stored records.
    if (opened || !platform::SqliteDatabase::isDamagedFile(opened.error())) {
        return opened;
    }
    // A file that is not a database, or a damaged one, would fail the same way on every start:
    // keep it for inspection and start afresh.
    auto moved = moveDamagedStoreAside(path);
    if (!moved) {
        return Error{"CoreData", 2,
                     opened.error().localizedDescription +
                         "; the store cannot be moved aside: " + moved.error().localizedDescription,
                     nlohmann::json::object()};
    }
    platform::Log::line("Damaged data store " + path + " (" + opened.error().localizedDescription +
                        ") moved to " + moved.value() + "; starting with a fresh store");
    // The path is free now, so this creates an empty store. Its result is final; there is no
    // further attempt.
    return openAndMigrate(path);
}

}  // namespace

CoreDataService::CoreDataService(Options options) : options_(std::move(options)) {}

CoreDataService::~CoreDataService() {
    context_.reset();  // before the store it points at
}

std::shared_ptr<CoreDataService> CoreDataService::shared() {
    // Constructing the service only stores the options; the file is not touched until the context
    // is first asked for.
    return sharedInstance().get([] {
        return std::make_shared<CoreDataService>(Options{defaultStorePath(), {}, {}});
    });
}

void CoreDataService::setShared(std::shared_ptr<CoreDataService> service) {
    sharedInstance().set(std::move(service));
}

std::string CoreDataService::defaultStorePath() {
    auto folder = platform::Bundle::main()->applicationSupportDirectory();
    // Without the bundle's folder the path is composed by hand, and openStore() creates the folder
    // if it is missing.
    std::string base = folder ? folder.value()
                              : platform::xdgDataHome() + "/" +
                                    std::string(platform::Bundle::kApplicationFolderName);
    return base + "/" + kStoreFileName;
}

// Runs once, through managedObjectContext(). A failed open is logged and leaves store_ null.
void CoreDataService::setUp() {
    auto opened = openStore(options_.storePath);
    if (opened) {
        store_ = std::move(opened).value();
    } else {
        platform::Log::line("Error in adding persistance store: " +
                            opened.error().localizedDescription);
    }
    // Built even without a store, because managedObjectContext() dereferences it. It takes a raw
    // pointer, so store_ must be set first and outlive it.
    context_ = std::make_unique<ManagedObjectContext>(store_.get());
}

ManagedObjectContext& CoreDataService::managedObjectContext() {
    // Threads that arrive together wait for the same set-up. A failed open does not throw, so it
    // counts as done and is not retried by this object.
    std::call_once(setUpOnce_, [this] { setUp(); });
    return *context_;
}

bool CoreDataService::hasStore() {
    // Forces the set-up; otherwise store_ would be null merely because nobody had used the service
    // yet.
    managedObjectContext();
    return store_ != nullptr;
}

void CoreDataService::saveContext() {
    auto& context = managedObjectContext();
    // Without pending changes save() is not called. A failed save is logged and not reported to
    // the caller.
    if (!context.hasChanges()) {
        return;
    }
    if (Status status = context.save(); !status) {
        platform::Log::line("Error in saving managed object: " +
                            status.error().localizedDescription);
    }
}

std::string CoreDataService::localizedString(const std::string& key) const {
    // The core:: prefix is needed: the bare name would find this method and call itself without
    // end.
    return options_.localize ? options_.localize(key) : core::localizedString(key);
}

}  // namespace qox::core
