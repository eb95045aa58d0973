#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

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

std::string uniqueSuffix() {
    static std::atomic<unsigned long> counter{0};
    return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

}  // namespace

std::string parentDirectory(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

Status writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
    const std::string temp = path + ".tmp-" + uniqueSuffix();
    Descriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (file.get() < 0) {
        return fileError(errno, "Cannot create", temp);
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

Result<std::optional<std::string>> readWholeFile(const std::string& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return std::optional<std::string>{};
        }
        return fileError(errno, "Cannot open", path);
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fileError(errno, "Cannot read", path);
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(count));
    }
    return std::optional<std::string>{std::move(content)};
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
