#pragma once

#include "platform/error.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace qox::platform {

struct ObjectMembers;

// A persistent key-value store with Foundation's reading rules, kept as one JSON file per suite.
//
// Values are json values. Data is a json binary value; a date is a json binary value with the
// subtype kDateSubtype (use dataValue()/dateValue() and asData()/asDate() to build and read
// them inside arrays and dictionaries). On disk, data is {"$data": base64} and a date is
// {"$date": nanoseconds since 1970}; dictionary keys that start with '$' gain one more '$'.
//
// Every write reaches the disk before set() returns (atomic replace plus fsync). Concurrent
// writers share one write: whoever takes the disk writes the newest state for all waiting.
class UserDefaults {
  public:
    using Bytes = std::vector<std::uint8_t>;
    using Date = std::chrono::system_clock::time_point;
    using Logger = std::function<void(const std::string& line)>;

    static constexpr std::uint64_t kDateSubtype = 0x44;
    // Far above any real store: a larger file counts as damaged and is not read.
    static constexpr std::size_t kLargestFile = 64 * 1024 * 1024;

    // Opens the store kept at `filePath`. A missing file is an empty store; a damaged value (bad
    // base64, an unknown tag, an unescaped key) is left out alone with a log line, so its key
    // reads its default; a file that cannot be parsed at all (or holds no dictionary) is moved
    // aside and the store is rebuilt from the last good copy kept beside it ("<file>.previous",
    // the file as it was before its latest write) with the whole values still readable at the
    // start of the damaged file over it, written at once (one line logged says what was
    // recovered), or starts empty when neither holds any. Only a regular file of at most
    // kLargestFile bytes is read: anything else there (a fifo, a device, a larger file) counts as
    // damaged, and the last good copy is read only when it is the store's own file (this
    // user's, not a link, no other name). A file kept as a link to a regular file of the
    // user's stays a link: writes replace the file it points at. A file that
    // cannot be read leaves the store empty and refuses to write, so the file is never clobbered
    // (loadError() says why). Temp files that killed writes left next to it are removed.
    explicit UserDefaults(std::string filePath, Logger logger = {});
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // A named suite "<name>.json" in `directory`; names are [A-Za-z0-9._-], not starting with '.'.
    static Result<std::shared_ptr<UserDefaults>> suite(const std::string& name,
                                                       const std::string& directory);
    // $XDG_CONFIG_HOME/QoxVPN
    static std::string defaultDirectory();

    // The process-wide store ("defaults.json" in defaultDirectory()), created on first use.
    static std::shared_ptr<UserDefaults> standard();
    // Replaces the process-wide store; nullptr returns to the default on next use. For tests.
    static void setStandard(std::shared_ptr<UserDefaults> defaults);

    // Typed reads. Absent keys give the registered default, then false/0/0.0/nullopt.
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<Bytes> dataForKey(const std::string& key) const;
    std::optional<Date> dateForKey(const std::string& key) const;
    std::optional<nlohmann::json> arrayForKey(const std::string& key) const;
    std::optional<nlohmann::json> dictionaryForKey(const std::string& key) const;
    std::optional<nlohmann::json> objectForKey(const std::string& key) const;
    // True when a stored or registered value exists (objectForKey != nullopt).
    bool hasKey(const std::string& key) const;

    // Writes; the value is kept in memory even when the disk write fails (the error is returned
    // and logged, and the next write or synchronize() tries again).
    Status set(const std::string& key, bool value);
    Status set(const std::string& key, double value);
    Status set(const std::string& key, const std::string& value);
    Status set(const std::string& key, const char* value);
    Status set(const std::string& key, const Bytes& value);
    Status set(const std::string& key, Date value);
    // A json null removes the key, as setting nil does.
    Status set(const std::string& key, const nlohmann::json& value);
    template <std::integral T>
    requires(!std::same_as<T, bool>) Status set(const std::string& key, T value) {
        if constexpr (std::is_signed_v<T>) {
            return setSigned(key, value);
        } else {
            return setUnsigned(key, value);
        }
    }
    Status removeObject(const std::string& key);

    // Registration domain: consulted when a key is absent; merged into, never written to disk.
    void registerDefaults(const std::map<std::string, nlohmann::json>& defaults);

    // What `make` builds from the value of `key` (a decoded record list), kept until that key's
    // value changes or defaults are registered: a large list read often is decoded once, and
    // stays right whoever writes the key. `make` runs without the store's lock, so it may read
    // the store; a value made while the key changed is handed out but not kept.
    template <typename T, typename Make>
    std::shared_ptr<const T> derived(const std::string& key, const Make& make) const {
        return std::static_pointer_cast<const T>(
            derivedValue(key, typeid(T), [&make]() -> std::shared_ptr<const void> {
                return std::make_shared<const T>(make());
            }));
    }

    // set() that also keeps `decoded` as what derived<T>() gives for the key until its value
    // changes again: the writer holds the decoded form already, so no reader decodes it anew.
    // (Json is a parameter so this header needs no complete JSON type.)
    template <typename T, typename Json = nlohmann::json>
    Status setKeepingDecoded(const std::string& key, const Json& value,
                             std::shared_ptr<const T> decoded) {
        return store(key, value, Derived{typeid(T), std::move(decoded)});
    }

    // Registered values overlaid with stored ones, as a json object.
    nlohmann::json dictionaryRepresentation() const;

    // Writes the current state if an earlier write failed; success when the disk is current.
    Status synchronize();

    // Runs `changes` with this thread's writes kept in memory, then writes them to disk in one
    // go (also when `changes` throws) and returns how that went: a clean-up of many keys costs
    // one durable write instead of one each. Nests; other threads' writes are not deferred.
    Status performBatch(const std::function<void()>& changes);

    // performBatch() whose write also replaces the last good copy with the new content, so what
    // `changes` removed or replaced (a signed-out account) is left nowhere on disk and never
    // comes back when a damaged file is rebuilt from the copy.
    Status performForgetting(const std::function<void()>& changes);

    const std::string& filePath() const { return filePath_; }
    std::optional<Error> loadError() const;

    static nlohmann::json dataValue(const Bytes& bytes);
    static nlohmann::json dateValue(Date date);
    static std::optional<Bytes> asData(const nlohmann::json& value);
    static std::optional<Date> asDate(const nlohmann::json& value);

    // The file format, exposed for tests and tools.
    static nlohmann::json encodeForDisk(const nlohmann::json& value);
    static Result<nlohmann::json> decodeFromDisk(const nlohmann::json& value);

  private:
    // Integers stay signed or unsigned in the JSON value, as a direct conversion keeps them.
    Status setSigned(const std::string& key, std::int64_t value);
    Status setUnsigned(const std::string& key, std::uint64_t value);
    // Keeps `value` (whose disk text is `fragment`) parsed or as text alone, by its size.
    void keepLocked(const std::string& key, nlohmann::json value, std::string fragment);
    // The value of a kept `"key":value` text; needs no lock.
    std::optional<nlohmann::json> parseFragment(const std::string& key,
                                                const std::string& fragment) const;
    void load();
    // Keeps the values of a stored file's members; how many, or nullopt when it holds no
    // dictionary. Runs before the store is shared (from load()).
    std::optional<std::size_t> keepStored(const ObjectMembers& members, const std::string& source);
    // The last good file, kept beside the store: what the file held before its latest write.
    std::string previousPath() const;
    struct Derived {
        std::type_index type;
        std::shared_ptr<const void> value;
    };
    Status store(const std::string& key, nlohmann::json value,
                 std::optional<Derived> derived = std::nullopt);
    using MakeDerived = std::function<std::shared_ptr<const void>()>;
    std::shared_ptr<const void> derivedValue(const std::string& key, std::type_index type,
                                             const MakeDerived& make) const;
    void forgetDerivedLocked(const std::string& key);  // needs mutex_
    Status persist(std::uint64_t generation);
    // True when this thread's writes are deferred from now on.
    bool beginBatch();
    // Ends what beginBatch() began; true when the caller is to write.
    bool endBatch(bool began);
    Status runBatch(const std::function<void()>& changes, bool forgetting);
    // Puts `bytes` at the last good copy; removes the copy when that fails.
    void replaceCopyWith(const std::string& bytes);
    std::string serializedLocked() const;  // needs mutex_
    void log(const std::string& line) const;

    const std::string filePath_;
    const Logger logger_;

    mutable std::mutex mutex_;  // guards everything below except writeMutex_'s part
    // The JSON values sit behind pointers (never null) so the many includers of this header
    // need not compile the JSON library.
    std::unique_ptr<nlohmann::json> values_;
    // Each key's `"key":value` text as it goes to disk, so a write re-encodes one value only.
    // Shared, so a reader parses a large one after letting go of the lock.
    std::map<std::string, std::shared_ptr<const std::string>> encoded_;
    // Keys whose large values (a cached list) are kept as that text alone, not in values_, and
    // parsed at each read: a parsed tree costs many times its text for the process's life.
    std::set<std::string> textOnly_;
    std::unique_ptr<nlohmann::json> registered_;
    std::optional<Error> loadError_;
    bool recovered_ = false;               // load() rebuilt the store from a damaged file
    bool replaceCopy_ = false;             // the next write also replaces the last good copy
    std::uint64_t generation_ = 0;         // bumped by every change
    std::uint64_t writtenGeneration_ = 0;  // newest generation known to be on disk
    std::thread::id batchThread_;          // the thread whose writes wait for its batch's end
    int batchDepth_ = 0;
    // derived(): what was made per key, and when each key last changed (a count of changes).
    mutable std::map<std::string, Derived> derived_;
    std::map<std::string, std::uint64_t> changedAt_;
    std::uint64_t changes_ = 0;
    std::uint64_t allChangedAt_ = 0;  // registerDefaults() may change any key's value

    std::mutex writeMutex_;  // one writer on the file at a time
};

}  // namespace qox::platform
