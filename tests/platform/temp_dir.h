#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace qox::platform::testing {

// A fresh folder per test, unique across parallel test processes, removed afterwards.
class TempDir {
  public:
    TempDir() {
        // mkdtemp makes the name unique across parallel test processes and repeated runs.
        std::string pattern = (std::filesystem::temp_directory_path() / "qox-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
            pattern =
                std::filesystem::temp_directory_path() / ("qox-test-" + std::to_string(::getpid()));
            std::filesystem::create_directories(pattern);
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code error;
        // Tests that take rights away from the folder must not leave it behind.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(path_, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    std::string write(const std::string& relative, const std::string& content) const {
        auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }

  private:
    std::filesystem::path path_;
};

}  // namespace qox::platform::testing
