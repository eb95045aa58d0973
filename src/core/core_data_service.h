#pragma once

#include "core/managed_object_context.h"
#include "platform/error.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qox::platform {
class SqliteDatabase;
}

namespace qox::core {

// Owns the local object store: one SQLite file with a table per entity, and the one context
// every read and write goes through. The store is opened on the first use of the context;
// a file that is not a database, or a damaged one, is moved aside with a time-stamped name and
// a fresh store takes its place (logged once); a store that cannot be opened at all is reported
// and the application runs on without it.
class CoreDataService {
  public:
    static constexpr const char* kStoreFileName = "QoxVPN.sqlite";
    using Localize = std::function<std::string(const std::string& key)>;

    struct Options {
        std::string storePath;
        // Texts of the built-in error records; localizedString when empty.
        Localize localize;
        // The help-centre page of the generic error record ("https://<support host>/hc/en-us");
        // the record has no url when empty.
        std::string supportPageUrl;
    };

    explicit CoreDataService(Options options);
    ~CoreDataService();
    CoreDataService(const CoreDataService&) = delete;
    CoreDataService& operator=(const CoreDataService&) = delete;

    // The process-wide service over defaultStorePath(), built on first use; the application
    // replaces it at start-up with one that knows the support page, tests with their own.
    static std::shared_ptr<CoreDataService> shared();
    static void setShared(std::shared_ptr<CoreDataService> service);
    // "QoxVPN.sqlite" in the application's data folder.
    static std::string defaultStorePath();

    // Opens the store on first use (creating its folder and tables as needed).
    ManagedObjectContext& managedObjectContext();
    // Whether the store opened; opens it first when needed.
    bool hasStore();

    // Saves the context when it has changes; a failure is logged and the changes are kept.
    void saveContext();

    std::string localizedString(const std::string& key) const;
    const std::string& supportPageUrl() const { return options_.supportPageUrl; }
    const std::string& storePath() const { return options_.storePath; }

  private:
    void setUp();

    Options options_;
    std::once_flag setUpOnce_;
    std::unique_ptr<platform::SqliteDatabase> store_;
    std::unique_ptr<ManagedObjectContext> context_;
};

}  // namespace qox::core
