/*
 * Keeps settings in memory and writes them all to one JSON file after a change, unless a batch
 * holds the write back. Setters meet in store(), which encodes the value, updates the maps under
 * mutex_, raises generation_ and calls persist(). Getters meet in objectForKey(), which falls back
 * to registered defaults, and then convert what they find. persist() takes writeMutex_ before
 * mutex_ and holds the latter just for short steps, so file work does not hold up readers. load()
 * fills the maps at construction and, for a damaged file, gathers what it can from the file and
 * its ".previous" copy.
 */
#include "platform/user_defaults.h"

#include "platform/ascii_text.h"
#include "platform/log.h"

#include "platform/atomic_file.h"
#include "platform/base64.h"
#include "platform/json_object_members.h"
#include "platform/xdg_paths.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace qox::platform {
namespace {

using json = nlohmann::json;

// JSON has no type for bytes or dates, so each is written as an object with one member under one
// of these tags.
constexpr const char* kDataTag = "$data";
constexpr const char* kDateTag = "$date";
constexpr const char* kDefaultsDomain = "UserDefaults";
// Values whose disk text is at least this long are kept as text and parsed when read.
constexpr std::size_t kTextOnlyBytes = 16 * 1024;

// A top-level key as it goes to disk, quoted: a leading '$' is doubled as inside dictionaries,
// so no key reads back as a tag.
std::string diskKeyText(const std::string& key) {
    // dump() adds the quotes and escapes, so the key $data is written as "$$data". It throws on a
    // key that is not UTF-8, which store() turns into an error.
    return json(!key.empty() && key.front() == '$' ? "$" + key : key).dump();
}

// Guards standardDefaults, the pointer alone; the store it points to has its own locks.
std::mutex standardMutex;
std::shared_ptr<UserDefaults> standardDefaults;

// The name becomes part of a file path. Without a slash or a leading dot it can neither step out
// of the directory nor make a hidden file.
bool validSuiteName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.size() > 128) {
        return false;
    }
    for (char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    // Strips the front only. The cast is needed because std::isspace is undefined for negative
    // char values, which bytes above 127 can be.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    return text;
}

// Foundation's integerValue: the leading integer of the text, 0 when there is none.
std::int64_t leadingInteger(std::string_view text) {
    text = trimmed(text);
    // std::from_chars takes a minus sign but no plus sign. With this step " +42px" gives 42, and
    // "px" leaves the value at 0.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

double leadingDouble(std::string_view text) {
    text = trimmed(text);
    // A plus sign is skipped as in leadingInteger(); "+1.5e3 ms" gives 1500.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Converting a double outside the target's range is undefined, hence the tests before the cast.
// The bound is 2^63, one more than the largest int64, so a value equal to it has to be clamped
// too. In between, the cast drops the fraction: -2.9 becomes -2.
std::int64_t clampToInteger(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 9.2233720368547758e18) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -9.2233720368547758e18) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// Dates and plain data are both binary values in memory; the subtype alone tells them apart.
bool isDate(const json& value) {
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == UserDefaults::kDateSubtype;
}

Error corruptValue(const std::string& what) {
    return Error{kDefaultsDomain, 2, "Malformed stored value: " + what};
}

}  // namespace

// Both maps start as empty objects rather than null, because erasing a key from a null json
// throws. No lock is taken while loading, as no other thread can know the object yet.
UserDefaults::UserDefaults(std::string filePath, Logger logger)
    : filePath_(std::move(filePath)),
      logger_(std::move(logger)),
      values_(std::make_unique<nlohmann::json>(nlohmann::json::object())),
      registered_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {
    load();
    // The damaged file has been moved aside, so the recovered values go back to the store's path
    // now. If that fails, persist() has logged it and the values still serve from memory.
    if (recovered_) (void)persist(generation_);
}

UserDefaults::~UserDefaults() = default;

Status UserDefaults::setSigned(const std::string& key, std::int64_t value) {
    return set(key, nlohmann::json(value));
}

Status UserDefaults::setUnsigned(const std::string& key, std::uint64_t value) {
    return set(key, nlohmann::json(value));
}

// Each call makes a separate store that reads the file anew. A file that cannot be read is not an
// error here; it shows in loadError() and in the results of later writes.
Result<std::shared_ptr<UserDefaults>> UserDefaults::suite(const std::string& name,
                                                          const std::string& directory) {
    if (!validSuiteName(name)) {
        return Error{kDefaultsDomain, 1, "Invalid suite name \"" + name + "\""};
    }
    return std::make_shared<UserDefaults>(directory + "/" + name + ".json");
}

std::string UserDefaults::defaultDirectory() {
    return xdgConfigHome() + "/QoxVPN";
}

// The store is built and loaded under the lock, so threads that come here first at the same time
// share one object.
std::shared_ptr<UserDefaults> UserDefaults::standard() {
    std::lock_guard lock(standardMutex);
    if (!standardDefaults) {
        standardDefaults = std::make_shared<UserDefaults>(defaultDirectory() + "/defaults.json");
    }
    return standardDefaults;
}

// Callers that already hold the earlier store keep it. After a null pointer, the next standard()
// builds the store from the default directory again.
void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults) {
    std::lock_guard lock(standardMutex);
    standardDefaults = std::move(defaults);
}

// persist() calls this during a write with writeMutex_ held, so a logger must not change this
// store.
void UserDefaults::log(const std::string& line) const {
    if (logger_) {
        logger_(line);
    } else {
        Log::warning("UserDefaults", line);
    }
}

std::string UserDefaults::previousPath() const {
    return filePath_ + ".previous";
}

// Takes the members over into the maps and returns how many were usable, or nullopt when the whole
// is not a dictionary. Keys already held are overwritten, which load() relies on when it lays the
// damaged file's values over those of the copy.
std::optional<std::size_t> UserDefaults::keepStored(const ObjectMembers& members,
                                                    const std::string& source) {
    if (!members.isObject) return std::nullopt;
    const auto& values = members.values;
    if (values.size() == 1 && values.begin()->first.starts_with("$") &&
        !values.begin()->first.starts_with("$$")) {
        return std::nullopt;  // a tagged value (data, a date) where the dictionary should be
    }
    std::size_t count = 0;
    for (const auto& [diskKey, raw] : values) {
        // One damaged value falls back to its default alone; the rest of the store stays.
        if (diskKey.starts_with("$") && !diskKey.starts_with("$$")) {
            log("Damaged store " + source + ": unescaped key " + diskKey + " left out");
            continue;
        }
        // Takes off the doubled sign: "$$data" on disk is the key "$data" again.
        std::string key = diskKey.starts_with("$") ? diskKey.substr(1) : diskKey;
        std::string keyText = diskKeyText(key);
        ++count;
        // The 1 is the colon between key and value. A value this long is kept undecoded, so damage
        // inside it, such as bad base64, comes to light when parseFragment() reads it.
        if (keyText.size() + 1 + raw.size() >= kTextOnlyBytes) {
            keepLocked(key, json(), keyText + ":" + std::string(raw));
            continue;
        }
        const json onDisk = json::parse(raw);
        auto decoded = decodeFromDisk(onDisk);
        if (!decoded) {
            --count;
            log("Damaged store " + source + ": the value of \"" + key + "\" (" +
                decoded.error().localizedDescription + ") left out; its default applies");
            continue;
        }
        keepLocked(key, std::move(decoded).value(), keyText + ":" + onDisk.dump());
    }
    return count;
}

// Ends in one of four ways: the file's values are taken over, the store starts empty, values are
// recovered from a damaged file, or loadError_ is set. With loadError_ set, persist() refuses each
// write, which protects a file that could not be read or moved.
void UserDefaults::load() {
    removeStaleTemporaries(filePath_);
    removeStaleTemporaries(previousPath());
    // When the store's path leads elsewhere, persist() writes next to the target, so leftovers of
    // interrupted writes have to be looked for there too.
    if (const std::string target = writeTarget(filePath_); target != filePath_) {
        removeStaleTemporaries(target);
    }
    // A user may keep the file as a link to a regular file of theirs.
    auto content = readRegularFile(
        filePath_, ReadRule{kLargestFile, /*followLink=*/true, /*ownSingleName=*/false, {}});
    if (!content) {
        loadError_ = content.error();
        log(content.error().localizedDescription + "; changes will not be saved");
        return;
    }
    using Kind = RegularFileContent::Kind;
    if (content.value().kind == Kind::missing) {
        return;  // a new store
    }
    // The whole file is checked without building it: large values (a cached list) keep their
    // text as it stands on disk, since building, decoding and writing out again such a list
    // costs the start several milliseconds (and megabytes of heap) for nothing.
    const std::string& text = content.value().text;
    ObjectMembers members;
    std::string problem = content.value().reason;
    if (content.value().kind == Kind::text) {
        members = objectMembers(text);
        // A complete object can still be refused, when it is a single tagged value. Both this and
        // broken JSON go on to the recovery below, with a different reason in the log.
        if (members.complete && keepStored(members, filePath_)) return;
        problem = members.complete ? "not a dictionary" : "not a JSON object";
    }

    auto moved = moveAside(filePath_);
    if (!moved) {
        // Keep the file where it is and never write over it.
        loadError_ = moved.error();
        log("Corrupt store " + filePath_ + " (" + problem +
            ") could not be moved aside: " + moved.error().localizedDescription);
        return;
    }
    // Writes are atomic, so a damaged file came from outside (a file system's crash, a full
    // disk, a copy). The last good copy comes first; whole values of the damaged file still
    // readable are newer, so they go over it. The copy is the store's own file: never a link,
    // nor a file with another name.
    std::size_t fromCopy = 0;
    const ReadRule ownCopy{kLargestFile, /*followLink=*/false, /*ownSingleName=*/true, {}};
    if (auto copy = readRegularFile(previousPath(), ownCopy); !copy) {
        log("The last good copy " + previousPath() +
            " cannot be read: " + copy.error().localizedDescription);
    } else if (copy.value().kind == Kind::unusable) {
        log("The last good copy " + previousPath() + " is " + copy.value().reason + "; not read");
    } else if (copy.value().kind == Kind::text) {
        const auto copied = objectMembers(copy.value().text);
        // An incomplete copy is passed over whole, unlike the damaged file, whose readable members
        // are used.
        if (copied.complete) fromCopy = keepStored(copied, previousPath()).value_or(0);
    }
    const std::size_t fromFile = keepStored(members, moved.value()).value_or(0);
    if (fromCopy == 0 && fromFile == 0) {
        log("Corrupt store " + filePath_ + " (" + problem + ") moved to " + moved.value() +
            "; starting empty");
        return;
    }
    // The total counts distinct keys, so it can be less than the two parts together: 10 values
    // from the copy and 4 newer ones under the same keys make 10 recovered.
    log("Corrupt store " + filePath_ + " (" + problem + ") moved to " + moved.value() + "; " +
        std::to_string(values_->size() + textOnly_.size()) + " values recovered (" +
        std::to_string(fromCopy) + " from the last good copy " + previousPath() + ", " +
        std::to_string(fromFile) + " from the damaged file's readable part)");
    // Written at once: the next start must find them in the file, not start empty.
    generation_ = 1;
    recovered_ = true;
}

std::optional<Error> UserDefaults::loadError() const {
    std::lock_guard lock(mutex_);
    return loadError_;
}

// Keeps a stored key in exactly one of values_ and textOnly_, with its disk text in encoded_
// either way. The fragment's size decides, so `value` is ignored for a long one. The caller holds
// mutex_, except during construction.
void UserDefaults::keepLocked(const std::string& key, nlohmann::json value, std::string fragment) {
    if (fragment.size() >= kTextOnlyBytes) {
        values_->erase(key);
        textOnly_.insert(key);
    } else {
        (*values_)[key] = std::move(value);
        textOnly_.erase(key);
    }
    // Kept for the process's life: a dumped value's growth slack can double a large list's cost.
    fragment.shrink_to_fit();
    // A new string replaces the old one instead of changing it, so a reader that took the pointer
    // under the lock can go on parsing the earlier text.
    encoded_[key] = std::make_shared<const std::string>(std::move(fragment));
}

std::optional<nlohmann::json> UserDefaults::parseFragment(const std::string& key,
                                                          const std::string& fragment) const {
    // The text is `"key":value`, the key as diskKeyText() writes it.
    const auto valueStart = diskKeyText(key).size() + 1;
    // Skips the quoted key and the colon: for the key ab that is 4 + 1 = 5 bytes. The false turns
    // exceptions off, so bad text gives a discarded value, which is tested next.
    json parsed = json::parse(fragment.begin() + static_cast<std::ptrdiff_t>(valueStart),
                              fragment.end(), nullptr, false);
    auto decoded = parsed.is_discarded()
                       ? Result<json>(Error{kDefaultsDomain, 4, "unparsable text"})
                       : decodeFromDisk(parsed);
    if (!decoded) {
        log("Stored value for \"" + key +
            "\" cannot be read back: " + decoded.error().localizedDescription);
        return std::nullopt;
    }
    return std::move(decoded).value();
}

// A stored value wins over a registered default. The caller gets a copy, so later changes to the
// store do not reach it.
std::optional<nlohmann::json> UserDefaults::objectForKey(const std::string& key) const {
    std::shared_ptr<const std::string> text;
    {
        std::lock_guard lock(mutex_);
        if (auto found = values_->find(key); found != values_->end()) return *found;
        if (textOnly_.contains(key)) {
            text = encoded_.at(key);
        } else if (auto found = registered_->find(key); found != registered_->end()) {
            return *found;
        } else {
            return std::nullopt;
        }
    }
    // Parsed without the lock: a large list's parse holds up no one reading or writing the
    // other keys (the window's thread reads small ones all the time).
    return parseFragment(key, *text);
}

// True for a registered default too, so it does not tell whether the user has set the key.
bool UserDefaults::hasKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_->contains(key) || textOnly_.contains(key) || registered_->contains(key);
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        return value->get<double>() != 0;
    }
    if (value->is_string()) {
        // Text counts as true when it is "yes" or "true" in any case, or starts with a number
        // other than 0: " YES" and "2x" are true, "off" and "0" are false.
        std::string text(trimmed(value->get_ref<const std::string&>()));
        text = asciiLowercased(text);
        return text == "yes" || text == "true" || leadingInteger(text) != 0;
    }
    return false;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) {
        return 0;
    }
    // nlohmann counts unsigned numbers as integers too, hence the second test. A non-negative
    // number set as signed comes back unsigned once it has been parsed from disk, so both kinds
    // must give the same answer.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        // A number above the int64 range is clamped: 18446744073709551615 reads as
        // 9223372036854775807.
        return number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(number);
    }
    if (value->is_number_float()) {
        return clampToInteger(value->get<double>());
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? 1 : 0;
    }
    if (value->is_string()) {
        return leadingInteger(value->get_ref<const std::string&>());
    }
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) {
        return 0;
    }
    if (value->is_number()) {
        return value->get<double>();
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? 1 : 0;
    }
    if (value->is_string()) {
        return leadingDouble(value->get_ref<const std::string&>());
    }
    return 0;
}

// Booleans read as "1" or "0" and numbers as their JSON text, so 1.0 gives "1.0". Arrays,
// dictionaries, data and dates are not turned into text.
std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) {
        return std::nullopt;
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    if (value->is_boolean()) {
        return std::string(value->get<bool>() ? "1" : "0");
    }
    if (value->is_number()) {
        return value->dump();
    }
    return std::nullopt;
}

// A date does not read as data, although both are binary in memory; asData() turns it down.
std::optional<UserDefaults::Bytes> UserDefaults::dataForKey(const std::string& key) const {
    auto value = objectForKey(key);
    return value ? asData(*value) : std::nullopt;
}

std::optional<UserDefaults::Date> UserDefaults::dateForKey(const std::string& key) const {
    auto value = objectForKey(key);
    return value ? asDate(*value) : std::nullopt;
}

// A value of another type counts as absent; nothing is converted to an array.
std::optional<nlohmann::json> UserDefaults::arrayForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (value && value->is_array()) {
        return value;
    }
    return std::nullopt;
}

std::optional<nlohmann::json> UserDefaults::dictionaryForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (value && value->is_object()) {
        return value;
    }
    return std::nullopt;
}

Status UserDefaults::set(const std::string& key, bool value) {
    return store(key, json(value));
}
Status UserDefaults::set(const std::string& key, double value) {
    return store(key, json(value));
}
Status UserDefaults::set(const std::string& key, const std::string& value) {
    return store(key, json(value));
}
Status UserDefaults::set(const std::string& key, const char* value) {
    // Tested first, as a json value cannot be built from a null char pointer.
    return value == nullptr ? removeObject(key) : store(key, json(value));
}
Status UserDefaults::set(const std::string& key, const Bytes& value) {
    return store(key, dataValue(value));
}
Status UserDefaults::set(const std::string& key, Date value) {
    return store(key, dateValue(value));
}
Status UserDefaults::set(const std::string& key, const nlohmann::json& value) {
    return store(key, value);
}
Status UserDefaults::removeObject(const std::string& key) {
    // A null value is how store() is told to remove; a null json given to set() therefore removes
    // as well. A registered default for the key shows through again.
    return store(key, json());
}

// Encodes before taking the lock, so a value that cannot be written changes nothing, and a large
// one holds up no reader. Once in memory a value stays there even if the write fails; the returned
// error then says that it is not on disk.
Status UserDefaults::store(const std::string& key, nlohmann::json value,
                           std::optional<Derived> derived) {
    std::string fragment;
    if (!value.is_null()) {
        try {
            fragment = diskKeyText(key) + ":" + encodeForDisk(value).dump();
        } catch (const json::exception&) {
            // dump() refuses text that is not UTF-8; such a value could never be read back.
            return Error{kDefaultsDomain, 3,
                         "Value for \"" + key + "\" holds text that is not UTF-8"};
        }
    }
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (value.is_null()) {
            const bool held = values_->erase(key) + textOnly_.erase(key) > 0;
            // Removing a key that is not stored changes nothing, so it raises no generation and
            // causes no write.
            if (!held) {
                return success();
            }
            encoded_.erase(key);
            forgetDerivedLocked(key);
        } else {
            // The same value again (a list rebuilt as it was) costs no write: a large list would
            // be written and synced whole for nothing.
            const auto held = encoded_.find(key);
            // Equal text is not enough to skip the write. With a load error the caller must still
            // hear that nothing is saved, and with an earlier change unwritten this call tries
            // again to write it.
            if (held != encoded_.end() && *held->second == fragment && !loadError_ &&
                writtenGeneration_ >= generation_) {
                return success();
            }
            keepLocked(key, std::move(value), std::move(fragment));
            forgetDerivedLocked(key);
            // Has to follow forgetDerivedLocked(), which would erase the new entry along with the
            // old one.
            if (derived) derived_.insert_or_assign(key, std::move(*derived));
        }
        generation = ++generation_;
        // The batch holds back writes of its own thread alone. Another thread's store() goes on to
        // persist(), and that write also contains what the batch has changed so far.
        if (batchDepth_ > 0 && batchThread_ == std::this_thread::get_id()) {
            return success();  // written when the batch ends
        }
    }
    return persist(generation);
}

// Drops the object derived from the old value and notes the time of the change on the changes_
// counter, by which derivedValue() spots a result made from an older value. The caller holds
// mutex_.
void UserDefaults::forgetDerivedLocked(const std::string& key) {
    derived_.erase(key);
    changedAt_[key] = ++changes_;
}

// Caches an object made from a key's value, one type per key, until the value changes. make() runs
// without the lock, so it can read the store and take its time; two threads may therefore both
// make one, and the later result is kept.
std::shared_ptr<const void> UserDefaults::derivedValue(const std::string& key, std::type_index type,
                                                       const MakeDerived& make) const {
    std::uint64_t madeAt;
    {
        std::lock_guard lock(mutex_);
        if (auto held = derived_.find(key); held != derived_.end() && held->second.type == type)
            return held->second.value;
        madeAt = changes_;
    }
    auto value = make();
    std::lock_guard lock(mutex_);
    const auto changed = changedAt_.find(key);
    // Say make() began at change 7 and the key was set meanwhile as change 8: since 8 > 7 the
    // result is handed to this caller but not cached. Changes to other keys do not matter, while
    // registerDefaults() outdates them all.
    const bool stale =
        allChangedAt_ > madeAt || (changed != changedAt_.end() && changed->second > madeAt);
    if (!stale) derived_.insert_or_assign(key, Derived{type, value});
    return value;
}

// Batches of one thread nest by depth. The result must be passed to endBatch(), so that a thread
// that was refused does not lower the other thread's count.
bool UserDefaults::beginBatch() {
    std::lock_guard lock(mutex_);
    const auto self = std::this_thread::get_id();
    if (batchDepth_ > 0 && batchThread_ != self) {
        return false;  // another thread's batch: this one writes as it goes
    }
    batchThread_ = self;
    ++batchDepth_;
    return true;
}

// Returns whether the caller has to write now. With two nested batches the inner end takes the
// depth from 2 to 1 and gives false; the outer one reaches 0 and gives true.
bool UserDefaults::endBatch(bool began) {
    std::lock_guard lock(mutex_);
    if (began && --batchDepth_ == 0) {
        batchThread_ = std::thread::id();
    }
    // Inside an enclosing batch of this thread that batch writes.
    return batchDepth_ == 0 || batchThread_ != std::this_thread::get_id();
}

// Inside `changes` a setter returns success as soon as memory is updated; the outcome of the write
// is in the Status returned here. In a nested batch the outermost call reports it.
Status UserDefaults::performBatch(const std::function<void()>& changes) {
    return runBatch(changes, /*forgetting=*/false);
}

// As performBatch(), but the next write also replaces the ".previous" copy with the new content.
// An ordinary write would keep the old file as that copy, removed values included.
Status UserDefaults::performForgetting(const std::function<void()>& changes) {
    return runBatch(changes, /*forgetting=*/true);
}

Status UserDefaults::runBatch(const std::function<void()>& changes, bool forgetting) {
    const bool began = beginBatch();
    // Marked once the changes are in: a write that goes out before then (another thread's)
    // still holds what they remove.
    const auto markForgetting = [&] {
        std::lock_guard lock(mutex_);
        replaceCopy_ = replaceCopy_ || forgetting;
    };
    try {
        changes();
    } catch (...) {
        // Changes made before the exception stay in memory and are written all the same, then the
        // exception goes on to the caller. In a nested batch the write and the forgetting mark are
        // left to the enclosing one.
        markForgetting();
        if (endBatch(began)) (void)synchronize();
        throw;
    }
    markForgetting();
    return endBatch(began) ? synchronize() : success();
}

// Joins the ready-made texts, so a write encodes no value again. The size allows 2 for the braces
// and 1 per comma: "a":1 and "b":2 reserve 2 + 6 + 6 = 14 bytes for a result of 13. The caller
// holds mutex_.
std::string UserDefaults::serializedLocked() const {
    size_t size = 2;
    for (const auto& [key, fragment] : encoded_) {
        size += fragment->size() + 1;
    }
    std::string bytes;
    bytes.reserve(size);
    bytes += '{';
    for (const auto& [key, fragment] : encoded_) {
        if (bytes.size() > 1) {
            bytes += ',';
        }
        bytes += *fragment;
    }
    bytes += '}';
    return bytes;
}

// Writes the current state, which includes at least the change numbered `generation`. writeMutex_
// is held to the end so that an older snapshot cannot land on top of a newer one.
Status UserDefaults::persist(std::uint64_t generation) {
    std::lock_guard writeLock(writeMutex_);
    std::string bytes;
    std::uint64_t writing;
    bool replaceCopy;
    {
        std::lock_guard lock(mutex_);
        // If changes 5 and 6 are both in memory, whichever thread comes first writes both, and the
        // other returns here. A pending replacement of the copy still forces a write.
        if (writtenGeneration_ >= generation && !replaceCopy_) {
            return success();  // a writer that came after us already put our change on disk
        }
        if (loadError_) {
            return *loadError_;
        }
        // Number and bytes are taken under one lock, so they describe the same state.
        writing = generation_;
        bytes = serializedLocked();
        replaceCopy = std::exchange(replaceCopy_, false);
    }
    // The user's own link to their file stays: the file it points at is replaced.
    const std::string target = writeTarget(filePath_);
    // Both branches act on the copy before the file is replaced, because keepCopyOf() needs the
    // old file still in place.
    if (replaceCopy) {
        // First, so the earlier content is gone from the copy before the file moves on.
        replaceCopyWith(bytes);
    } else if (auto kept = keepCopyOf(target, previousPath());
               !kept && kept.error().code != ENOENT) {
        // The file being replaced was written whole by this store: it becomes the last good
        // copy, for a start that finds the file damaged by something else.
        log(kept.error().localizedDescription);
    }
    Status written = writeFileAtomically(target, bytes, 0600);
    if (!written && written.error().code == ENOENT) {
        // First write of a new store: create its folder and try once more.
        makeDirectories(parentDirectory(target), 0700);
        written = writeFileAtomically(target, bytes, 0600);
    }
    if (!written) {
        log(written.error().localizedDescription);
        if (replaceCopy) {
            // The file still holds the earlier content; the next write must not keep it.
            std::lock_guard lock(mutex_);
            replaceCopy_ = true;
        }
        // writtenGeneration_ stays behind, so a later synchronize() or store() tries to write
        // again.
        return written;
    }
    std::lock_guard lock(mutex_);
    // The snapshot's number, not generation_: a change made during the write has raised that
    // already and is not in these bytes.
    writtenGeneration_ = writing;
    return success();
}

// Reports trouble in the log alone, so a problem with the copy does not stop the write of the file
// itself.
void UserDefaults::replaceCopyWith(const std::string& bytes) {
    Status copied = writeFileAtomically(previousPath(), bytes, 0600);
    if (copied || copied.error().code == ENOENT) return;  // no folder yet: no copy either
    // No copy at all rather than one that holds what was to be forgotten.
    log(copied.error().localizedDescription);
    if (::unlink(previousPath().c_str()) != 0 && errno != ENOENT) {
        log("Cannot remove the last good copy " + previousPath() + ": " + std::strerror(errno));
    }
}

// Returns without touching the disk when nothing is pending. Otherwise it writes what a batch held
// back or an earlier failed write left undone, including a copy still to be replaced.
Status UserDefaults::synchronize() {
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
        if (writtenGeneration_ >= generation && !replaceCopy_) {
            return success();
        }
    }
    return persist(generation);
}

// Registered values are absent from encoded_ and so do not reach the disk; they have to be
// registered again at each start. A null value takes a default back.
void UserDefaults::registerDefaults(const std::map<std::string, nlohmann::json>& defaults) {
    std::lock_guard lock(mutex_);
    derived_.clear();
    // One mark for all keys instead of an entry in changedAt_ for each, since any derived object
    // may have been made from a default.
    allChangedAt_ = ++changes_;
    for (const auto& [key, value] : defaults) {
        if (value.is_null()) {
            registered_->erase(key);
        } else {
            (*registered_)[key] = value;
        }
    }
}

nlohmann::json UserDefaults::dictionaryRepresentation() const {
    json merged;
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> texts;
    {
        std::lock_guard lock(mutex_);
        merged = *registered_;
        // Stored values go over the registered ones. Long texts are just collected here and parsed
        // after the lock is released, as in objectForKey().
        for (const auto& [key, value] : values_->items()) {
            merged[key] = value;
        }
        for (const auto& key : textOnly_) texts.emplace_back(key, encoded_.at(key));
    }
    for (const auto& [key, text] : texts) {
        if (auto value = parseFragment(key, *text)) merged[key] = std::move(*value);
    }
    return merged;
}

nlohmann::json UserDefaults::dataValue(const Bytes& bytes) {
    // Carries no subtype, which is what sets data apart from a date.
    return json::binary(bytes);
}

// Holds the nanoseconds since the epoch as 8 bytes, lowest first: 258 (0x0102) becomes 02 01 and
// six zeros. Shifting the unsigned form keeps negative counts intact.
nlohmann::json UserDefaults::dateValue(Date date) {
    auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    Bytes bytes(8);
    for (int i = 0; i < 8; ++i) {
        bytes[static_cast<size_t>(i)] =
            static_cast<std::uint8_t>(static_cast<std::uint64_t>(nanoseconds) >> (8 * i));
    }
    return json::binary(std::move(bytes), kDateSubtype);
}

std::optional<UserDefaults::Bytes> UserDefaults::asData(const nlohmann::json& value) {
    if (!value.is_binary() || isDate(value)) {
        return std::nullopt;
    }
    const auto& binary = value.get_binary();
    return Bytes(binary.begin(), binary.end());
}

std::optional<UserDefaults::Date> UserDefaults::asDate(const nlohmann::json& value) {
    if (!isDate(value) || value.get_binary().size() != 8) {
        return std::nullopt;
    }
    std::uint64_t bits = 0;
    // Reads the highest byte first, undoing dateValue(): 02 01 gives 1 * 256 + 2 = 258.
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | value.get_binary()[static_cast<size_t>(i)];
    }
    auto nanoseconds = std::chrono::nanoseconds(static_cast<std::int64_t>(bits));
    return Date(std::chrono::duration_cast<Date::duration>(nanoseconds));
}

// Turns a value into plain JSON, level by level, so that decodeFromDisk() can restore it: binary
// values become tagged objects, and a dictionary key that starts with '$' gets another one in
// front.
nlohmann::json UserDefaults::encodeForDisk(const nlohmann::json& value) {
    if (value.is_binary()) {
        if (auto date = asDate(value)) {
            // The doubled braces matter: nlohmann reads a list of pairs that start with a string
            // as an object, here {"$date": count}.
            return {{kDateTag,
                     std::chrono::duration_cast<std::chrono::nanoseconds>(date->time_since_epoch())
                         .count()}};
        }
        return {{kDataTag, base64Encode(value.get_binary())}};
    }
    if (value.is_array()) {
        json encoded = json::array();
        for (const auto& element : value) {
            encoded.push_back(encodeForDisk(element));
        }
        return encoded;
    }
    if (value.is_object()) {
        json encoded = json::object();
        for (const auto& [key, element] : value.items()) {
            encoded[!key.empty() && key.front() == '$' ? "$" + key : key] = encodeForDisk(element);
        }
        return encoded;
    }
    return value;
}

// Undoes encodeForDisk(). One bad element fails the whole value; keepStored() then leaves out that
// top-level key, and parseFragment() gives no value.
Result<nlohmann::json> UserDefaults::decodeFromDisk(const nlohmann::json& value) {
    if (value.is_array()) {
        json decoded = json::array();
        for (const auto& element : value) {
            auto item = decodeFromDisk(element);
            if (!item) {
                return item.error();
            }
            decoded.push_back(std::move(item).value());
        }
        return decoded;
    }
    if (!value.is_object()) {
        return value;
    }
    // One member with a single '$' is a tag, whereas {"$$data": 1} is a user's dictionary with the
    // key "$data".
    if (value.size() == 1 && value.begin().key().starts_with("$") &&
        !value.begin().key().starts_with("$$")) {
        const auto& tag = value.begin().key();
        const auto& payload = value.begin().value();
        if (tag == kDataTag && payload.is_string()) {
            if (auto bytes = base64Decode(payload.get_ref<const std::string&>())) {
                return dataValue(*bytes);
            }
            return corruptValue("bad base64 in data");
        }
        if (tag == kDateTag && payload.is_number_integer()) {
            auto nanoseconds = std::chrono::nanoseconds(payload.get<std::int64_t>());
            return dateValue(Date(std::chrono::duration_cast<Date::duration>(nanoseconds)));
        }
        return corruptValue("unknown tag " + tag);
    }
    json decoded = json::object();
    for (const auto& [key, element] : value.items()) {
        // encodeForDisk() doubles the sign in a dictionary's keys, so a single one among several
        // members did not come from it.
        if (key.starts_with("$") && !key.starts_with("$$")) {
            return corruptValue("unescaped key " + key);
        }
        auto item = decodeFromDisk(element);
        if (!item) {
            return item.error();
        }
        decoded[key.starts_with("$") ? key.substr(1) : key] = std::move(item).value();
    }
    return decoded;
}

}  // namespace qox::platform
