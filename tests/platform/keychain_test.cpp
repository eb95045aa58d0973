#include "platform/file_keychain.h"
#include "platform/memory_keychain.h"

#include "keychain_contract.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qox::platform {
namespace {

struct MemoryBackend {
    static std::unique_ptr<Keychain> make(const std::string& prefix) {
        static auto storage = std::make_shared<MemoryKeychain::Storage>();
        return std::make_unique<MemoryKeychain>(prefix, storage);
    }
    static std::string unavailableReason() { return {}; }
};

struct FileBackend {
    static std::unique_ptr<Keychain> make(const std::string& prefix) {
        static testing::TempDir directory;
        return std::make_unique<FileKeychain>(prefix, directory.file("QoxVPN/keychain.json"));
    }
    static std::string unavailableReason() { return {}; }
};

using Backends = ::testing::Types<MemoryBackend, FileBackend>;
INSTANTIATE_TYPED_TEST_SUITE_P(Plain, KeychainContract, Backends);

unsigned modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xffff;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class FileKeychainTest : public ::testing::Test {
  protected:
    testing::TempDir directory_;
    std::string folder_ = directory_.file("QoxVPN");
    std::string path_ = folder_ + "/keychain.json";
    std::vector<std::string> logged_;
    FileKeychain keychain_{"UserPreferences", path_,
                           [this](const std::string& line) { logged_.push_back(line); }};
};

TEST_F(FileKeychainTest, FileIsPrivateAndHoldsNoSecretInClearText) {
    ::umask(022);
    ASSERT_TRUE(keychain_.set("password", "hunter2-secret"));
    EXPECT_EQ(modeOf(path_), 0600u);
    EXPECT_EQ(modeOf(folder_), 0700u);
    EXPECT_EQ(readFile(path_).find("hunter2-secret"), std::string::npos);
    ASSERT_TRUE(keychain_.set("password", "changed"));
    EXPECT_EQ(modeOf(path_), 0600u);
}

TEST_F(FileKeychainTest, CorruptFileIsMovedAsideWithoutLoggingItsContent) {
    std::filesystem::create_directories(folder_);
    std::ofstream(path_) << R"({"items": {"UserPreferences": {"password": "not base64 !!secret"}})";
    EXPECT_EQ(keychain_.getString("password").value(), std::nullopt);
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_EQ(logged_[0].find("secret"), std::string::npos);
    size_t aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        aside += entry.path().filename().string().starts_with("keychain.json.corrupt-") ? 1 : 0;
    }
    EXPECT_EQ(aside, 1u);
    ASSERT_TRUE(keychain_.set("password", "new"));
    EXPECT_EQ(keychain_.getString("password").value(), "new");
}

TEST_F(FileKeychainTest, UnusableStoreIsAnErrorValue) {
    std::filesystem::create_directories(directory_.file("blocker"));
    std::ofstream(directory_.file("blocker/file")) << "";
    FileKeychain keychain("UserPreferences", directory_.file("blocker/file/keychain.json"));
    auto read = keychain.getString("password");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, static_cast<long>(KeychainError::storeUnusable));
    EXPECT_FALSE(keychain.set("password", "x"));
}

}  // namespace
}  // namespace qox::platform
