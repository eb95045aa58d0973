/*
 * Writes and reads whole files and creates folders for the provider, reporting failures as an
 * Error with code 1 for writing, 2 for reading and 3 for folders. A write fills a sibling named
 * with .tmp, flushes it and only then renames it over the target, so the target keeps its old
 * content until the new one is complete.
 */
#include "provider/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qox::provider {

namespace {
Error fileError(long code, const std::string& text) {
    return Error{"Provider", code, text};
}
}  // namespace

Status writePrivateFile(const std::string& path, std::string_view content) {
    const std::string temporary = path + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return fileError(1, "Cannot write " + temporary + ": " + std::strerror(errno));
    }
    // An older file of the same name may have had wider permissions; open() keeps them.
    bool written = ::fchmod(fd, 0600) == 0;
    const char* data = content.data();
    std::size_t left = content.size();
    // write() may take fewer bytes than asked: if 4 of 10 go out, data moves on by 4 and 6 are
    // left. An interrupted call is simply repeated.
    while (written && left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            written = false;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // fsync() and close() stand left of && so that both run even after a failed write, and the
    // descriptor is released.
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // Copied first, because unlink() may change errno.
        std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        return fileError(1, "Cannot write " + path + ": " + reason);
    }
    return success();
}

Result<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fileError(2, "Cannot read " + path);
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

Status makePrivateDirectory(const std::string& path) {
    std::error_code error;
    // An existing folder is no error here, so its permissions are replaced below as well.
    std::filesystem::create_directories(path, error);
    if (error) {
        return fileError(3, "Cannot create " + path + ": " + error.message());
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    if (error) {
        return fileError(3, "Cannot restrict " + path + ": " + error.message());
    }
    return success();
}

}  // namespace qox::provider
