#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace qox::platform {
namespace {

Error fileError(int code, const std::string& what, const std::string& path) {
    Error error{kFileErrorDomain, code, what + " " + path + ": " + std::strerror(code)};
    error.userInfo["path"] = path;
    return error;
}

// Closes a descriptor on scope exit.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // close() reports delayed write errors on some file systems; callers that care check it.
    int release() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Appends what is left of `fd` to `out`, stopping once it holds more than `limit` bytes; false
// (errno set) on a read error.
bool readAll(int fd, std::string& out, std::size_t limit) {
    char buffer[65536];
    while (out.size() <= limit) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (count == 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(count));
    }
    return true;
}

constexpr std::string_view kTemporaryMarker = ".tmp-";
// Enough to pass over any plausible number of leftovers without looping forever.
constexpr int kMaxNameAttempts = 64;

std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temp files this process is writing, so that removing the leftovers of an earlier process
// with the same pid never touches a write in flight. Kept by file name, which the counter makes
// unique within the process however the folder is spelt.
class InFlight {
  public:
    explicit InFlight(const std::string& path) : name_(fileName(path)) {
        std::lock_guard lock(mutex());
        names().insert(name_);
    }
    ~InFlight() {
        std::lock_guard lock(mutex());
        names().erase(name_);
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

    // Unlinks the temp file unless it is being written; holds the lock so a writer cannot claim
    // the name in between.
    static bool unlinkUnlessWritten(const std::string& folder, const std::string& name) {
        std::lock_guard lock(mutex());
        return names().count(name) == 0 && ::unlink((folder + "/" + name).c_str()) == 0;
    }

  private:
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::set<std::string>& names() {
        static std::set<std::string> instance;
        return instance;
    }

    std::string name_;
};

// The pid of a "<pid>-<n>" suffix, nullopt for any other text.
std::optional<pid_t> temporaryOwner(std::string_view suffix) {
    const auto dash = suffix.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == suffix.size()) {
        return std::nullopt;
    }
    pid_t pid = 0;
    auto [end, error] = std::from_chars(suffix.data(), suffix.data() + dash, pid);
    if (error != std::errc() || end != suffix.data() + dash || pid <= 0) {
        return std::nullopt;
    }
    const auto counter = suffix.substr(dash + 1);
    for (char c : counter) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    return pid;
}

bool processIsGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string temporaryPath(const std::string& path) {
    static std::atomic<unsigned long> counter{0};
    return path + std::string(kTemporaryMarker) + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

std::size_t removeStaleTemporaries(const std::string& path) {
    const std::string folder = parentDirectory(path);
    const std::string prefix = fileName(path) + std::string(kTemporaryMarker);
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return 0;  // no folder yet, or one we cannot list: nothing we could remove
    }
    std::size_t removed = 0;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix)) {
            continue;
        }
        const auto owner = temporaryOwner(name.substr(prefix.size()));
        if (!owner || (*owner != self && !processIsGone(*owner))) {
            continue;  // not one of ours, or a live process may still be writing it
        }
        const std::string temp(name);
        const bool gone = *owner == self ? InFlight::unlinkUnlessWritten(folder, temp)
                                         : ::unlink((folder + "/" + temp).c_str()) == 0;
        removed += gone ? 1 : 0;
    }
    ::closedir(directory);
    return removed;
}

Result<std::optional<unsigned>> makePrivate(const std::string& path, unsigned mode) {
    // A path descriptor: it neither waits on a fifo nor wakes a device, does not follow a link,
    // and its close drops no lock another descriptor of the process holds (a database's). The
    // mode is changed on what was opened, so nothing can be swapped in between.
    Descriptor file(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::optional<unsigned>{};
        }
        return fileError(errno, "Cannot inspect", path);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return fileError(errno, "Cannot inspect", path);
    }
    if (S_ISLNK(info.st_mode)) {
        // What a link points at is not this store's to change.
        struct stat target {};
        if (::stat(path.c_str(), &target) != 0 || (target.st_mode & 077) == 0) {
            return std::optional<unsigned>{};  // it points nowhere, or at nothing open to others
        }
        Error error{kFileErrorDomain, ELOOP,
                    "Cannot make private " + path +
                        ": a link to something open to other users, whose mode is not changed"};
        error.userInfo["path"] = path;
        return error;
    }
    const unsigned current = info.st_mode & 07777;
    if ((current & 077) == 0) {
        return std::optional<unsigned>{};
    }
    // A path descriptor takes no fchmod(); its /proc name reaches the very file it holds.
    const std::string opened = "/proc/self/fd/" + std::to_string(file.get());
    if (::chmod(opened.c_str(), mode) != 0) {
        return fileError(errno, "Cannot make private", path);
    }
    return std::optional<unsigned>{current};
}

std::string writeTarget(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return path;
    }
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        return path;  // a link that points nowhere is replaced like any other name
    }
    struct stat target {};
    if (::stat(resolved.get(), &target) != 0 || !S_ISREG(target.st_mode)) {
        return path;
    }
    return resolved.get();
}

std::string parentDirectory(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

Status writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
    std::string temp;
    std::unique_ptr<InFlight> inFlight;
    int fd = -1;
    int createError = EEXIST;
    for (int attempt = 0; fd < 0 && createError == EEXIST && attempt < kMaxNameAttempts;
         ++attempt) {
        temp = temporaryPath(path);
        inFlight = std::make_unique<InFlight>(temp);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        createError = fd < 0 ? errno : 0;
    }
    Descriptor file(fd);
    if (file.get() < 0) {
        return fileError(createError, "Cannot create", temp);
    }
    // The file is created with `mode` (the umask can only narrow it), so a secret never sits in
    // a wider file, not even for a moment.
    if (!writeAll(file.get(), bytes) || ::fsync(file.get()) != 0 || file.release() != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return fileError(code, "Cannot write", temp);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return fileError(code, "Cannot replace", path);
    }
    const std::string folder = parentDirectory(path);
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0 || ::fsync(directory.get()) != 0) {
        return fileError(errno, "Cannot sync folder", folder);
    }
    return success();
}

Status keepCopyOf(const std::string& path, const std::string& copyPath) {
    std::string temp;
    std::unique_ptr<InFlight> inFlight;
    int linkError = EEXIST;
    for (int attempt = 0; linkError == EEXIST && attempt < kMaxNameAttempts; ++attempt) {
        temp = temporaryPath(copyPath);
        inFlight = std::make_unique<InFlight>(temp);
        linkError = ::link(path.c_str(), temp.c_str()) == 0 ? 0 : errno;
    }
    if (linkError != 0) {
        return fileError(linkError, "Cannot link", path);
    }
    const int renamed = ::rename(temp.c_str(), copyPath.c_str());
    const int code = errno;
    // A rename between two names of one file (the copy already names it, as after a failed
    // write) succeeds without moving anything, so the temp name goes here in every case.
    ::unlink(temp.c_str());
    if (renamed != 0) {
        return fileError(code, "Cannot replace", copyPath);
    }
    return success();
}

Result<std::optional<std::string>> readWholeFile(const std::string& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return std::optional<std::string>{};
        }
        return fileError(errno, "Cannot open", path);
    }
    std::string content;
    if (!readAll(file.get(), content, content.max_size())) {
        return fileError(errno, "Cannot read", path);
    }
    return std::optional<std::string>{std::move(content)};
}

Result<RegularFileContent> readRegularFile(const std::string& path, const ReadRule& rule) {
    using Kind = RegularFileContent::Kind;
    // Without blocking: opening a fifo for reading would wait for a writer.
    const int flags =
        O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (rule.followLink ? 0 : O_NOFOLLOW);
    Descriptor file(::open(path.c_str(), flags));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return RegularFileContent{};
        }
        if (errno == ELOOP && !rule.followLink) {
            return RegularFileContent{Kind::unusable, {}, "a link", {}};
        }
        if (errno == ENXIO) {  // a socket, or a device without a driver
            return RegularFileContent{Kind::unusable, {}, "not a regular file", {}};
        }
        return fileError(errno, "Cannot open", path);
    }
    // Checked on the open file, so nothing can be swapped in between.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return fileError(errno, "Cannot inspect", path);
    }
    const std::string tooLarge = "larger than " + std::to_string(rule.limit) + " bytes";
    if (!S_ISREG(info.st_mode)) {
        return RegularFileContent{Kind::unusable, {}, "not a regular file", {}};
    }
    if (rule.ownSingleName && info.st_uid != ::geteuid()) {
        return RegularFileContent{Kind::unusable, {}, "another user's file", {}};
    }
    if (rule.ownSingleName && info.st_nlink != 1) {
        return RegularFileContent{Kind::unusable, {}, "a file with another name (a hard link)", {}};
    }
    if (static_cast<std::uint64_t>(info.st_size) > rule.limit) {
        return RegularFileContent{Kind::unusable, {}, tooLarge, {}};
    }
    RegularFileContent content{Kind::text, {}, {}, {}};
    if (rule.privateMode && (info.st_mode & 077) != 0) {
        if (::fchmod(file.get(), *rule.privateMode) != 0) {
            return RegularFileContent{
                Kind::unusable,
                {},
                std::string("open to other users and cannot be made private (") +
                    std::strerror(errno) + ")",
                {}};
        }
        content.madePrivateFrom = info.st_mode & 07777;
    }
    content.text.reserve(static_cast<std::size_t>(info.st_size));
    if (!readAll(file.get(), content.text, rule.limit)) {
        return fileError(errno, "Cannot read", path);
    }
    if (content.text.size() > rule.limit) {  // it grew while being read
        return RegularFileContent{Kind::unusable, {}, tooLarge, {}};
    }
    return content;
}

Result<std::string> moveAside(const std::string& path) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::string target = path + ".corrupt-" + stamp;
    // Never overwrite an earlier copy moved aside within the same second.
    for (int attempt = 1; ::access(target.c_str(), F_OK) == 0; ++attempt) {
        target = path + ".corrupt-" + stamp + "-" + std::to_string(attempt);
    }
    if (::rename(path.c_str(), target.c_str()) != 0) {
        return fileError(errno, "Cannot move aside", path);
    }
    return target;
}

}  // namespace qox::platform
