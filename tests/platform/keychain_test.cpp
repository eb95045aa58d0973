/*
 * Runs the shared contract against the in-memory and the file store, then tests what is particular
 * to the file store: its modes, its recovery from bad files and its errors. The fixture gives each
 * test a directory and a keychain_ whose log lines land in logged_. Tests of a bad state lay it
 * out on disk, call the store and check the result, the log and the modes. A bad file that can be
 * moved aside reads as an empty store, while a path where no private store can be made gives an
 * error value.
 */
#include "platform/file_keychain.h"
#include "platform/memory_keychain.h"

#include "keychain_contract.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace qox::platform {
namespace {

// The storage is a function-local static, so all instances made here share it; with one storage
// per instance, the contract's third instance would not find the first one's item.
struct MemoryBackend {
    static std::unique_ptr<Keychain> make(const std::string& prefix) {
        static auto storage = std::make_shared<MemoryKeychain::Storage>();
        return std::make_unique<MemoryKeychain>(prefix, storage);
    }
    static std::string unavailableReason() { return {}; }
};

struct FileBackend {
    static std::unique_ptr<Keychain> make(const std::string& prefix) {
        // One directory serves all instances until the program exits, so two instances with the
        // same prefix open the same file.
        static testing::TempDir directory;
        return std::make_unique<FileKeychain>(prefix, directory.file("QoxVPN/keychain.json"));
    }
    static std::string unavailableReason() { return {}; }
};

using Backends = ::testing::Types<MemoryBackend, FileBackend>;
INSTANTIATE_TYPED_TEST_SUITE_P(Plain, KeychainContract, Backends);

// Gives the permission bits together with setuid, setgid and sticky. stat() follows links, so for
// a link this is the target's mode. A failed stat() gives 0xffff, which no value masked with 07777
// can equal, so a missing file fails a mode check.
unsigned modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xffff;
}

std::string fileContent(const std::string& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Member order matters: folder_ is built from directory_ and path_ from folder_, and logged_ has
// to exist before keychain_, whose logger writes to it, and be destroyed after it.
class FileKeychainTest : public ::testing::Test {
  protected:
    testing::TempDir directory_;
    std::string folder_ = directory_.file("QoxVPN");
    std::string path_ = folder_ + "/keychain.json";
    std::vector<std::string> logged_;
    FileKeychain keychain_{"UserPreferences", path_,
                           [this](const std::string& line) { logged_.push_back(line); }};
};

// Under umask 022 a plainly created file would get 0644 and a folder 0755, so 0600 and 0700 show
// that the store sets its own modes. The second set() checks that a rewrite keeps the file
// private.
TEST_F(FileKeychainTest, FileIsPrivateAndHoldsNoSecretInClearText) {
    ::umask(022);
    ASSERT_TRUE(keychain_.set("password", "hunter2-secret"));
    EXPECT_EQ(modeOf(path_), 0600u);
    EXPECT_EQ(modeOf(folder_), 0700u);
    EXPECT_EQ(fileContent(path_).find("hunter2-secret"), std::string::npos);
    ASSERT_TRUE(keychain_.set("password", "changed"));
    EXPECT_EQ(modeOf(path_), 0600u);
}

TEST_F(FileKeychainTest, CorruptFileIsMovedAsideWithoutLoggingItsContent) {
    std::filesystem::create_directories(folder_);
    // The text is bad twice over: the value is not base64, and of three opened braces only two are
    // closed. Both modes are then made private, so that the one expected log line is about the
    // content and not about access.
    std::ofstream(path_) << R"({"items": {"UserPreferences": {"password": "not base64 !!secret"}})";
    ::chmod(folder_.c_str(), 0700);
    ::chmod(path_.c_str(), 0600);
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

TEST_F(FileKeychainTest, AStoreOpenToOthersIsMadePrivateBeforeItIsRead) {
    struct Case {
        unsigned folderMode;
        unsigned fileMode;
        bool warned;
    };
    // One bit for group or others, on the folder or on the file, is enough for a warning: {0750,
    // 0600} is a private file in a folder the group can enter. With both open, as in {0755, 0644},
    // there is still a single line. Only 0700 with 0600 stays silent.
    const std::vector<Case> cases = {
        {0755, 0644, true}, {0700, 0640, true},  {0750, 0600, true},
        {0701, 0604, true}, {0700, 0600, false},
    };
    for (const auto& c : cases) {
        // The trace prints the modes in decimal: 0755 and 0644 appear as 493/420.
        SCOPED_TRACE(std::to_string(c.folderMode) + "/" + std::to_string(c.fileMode));
        // Written first so that there is a file to loosen; clearing logged_ afterwards keeps lines
        // from this set() out of the count.
        ASSERT_TRUE(keychain_.set("password", "kept"));
        ::chmod(path_.c_str(), c.fileMode);
        ::chmod(folder_.c_str(), c.folderMode);
        logged_.clear();

        EXPECT_EQ(keychain_.getString("password").value(), "kept");
        EXPECT_EQ(modeOf(folder_), 0700u);
        EXPECT_EQ(modeOf(path_), 0600u);
        ASSERT_EQ(logged_.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_NE(logged_[0].find(folder_), std::string::npos) << logged_[0];
            EXPECT_EQ(logged_[0].find("kept"), std::string::npos);
        }
        EXPECT_EQ(keychain_.getString("password").value(), "kept");
        EXPECT_EQ(logged_.size(), c.warned ? 1u : 0u);  // once, not on every read
    }
}

TEST_F(FileKeychainTest, AStoreThatCannotBeMadePrivateIsNotRead) {
    // procfs refuses every change of mode, even root's; the file is readable by all.
    const std::string open = "/proc/self/status";
    FileKeychain keychain("UserPreferences", open,
                          [this](const std::string& line) { logged_.push_back(line); });
    // /proc/self/status does have a Name field, yet the read has to fail with an error and not
    // report a missing item.
    auto read = keychain.getString("Name");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, static_cast<long>(KeychainError::storeUnusable));
    EXPECT_NE(read.error().localizedDescription.find("cannot be made private"), std::string::npos)
        << read.error().localizedDescription;
    EXPECT_FALSE(keychain.set("password", "x"));
    EXPECT_TRUE(logged_.empty());
}

TEST_F(FileKeychainTest, AFileThatCannotBeMadePrivateIsMovedAsideForAFreshPrivateOne) {
    // A file whose mode cannot change (procfs refuses even root), in our private folder.
    ASSERT_TRUE(keychain_.set("password", "kept"));
    // Swapping only the file keeps the folder that set() made, so the link can be renamed away,
    // which is not possible for the entry in /proc used by the test before.
    std::filesystem::remove(path_);
    std::filesystem::create_symlink("/proc/self/status", path_);
    logged_.clear();

    auto read = keychain_.getString("password");
    ASSERT_TRUE(read) << read.error().localizedDescription;
    EXPECT_FALSE(read.value());  // the loose store is not read
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_NE(logged_[0].find("moved to " + path_ + ".corrupt-"), std::string::npos) << logged_[0];
    EXPECT_TRUE(keychain_.set("password", "fresh"));
    EXPECT_EQ(keychain_.getString("password").value(), "fresh");
    EXPECT_EQ(modeOf(path_), 0600u);
    // modeOf() follows links, while this looks at the entry itself, so it shows that the link was
    // replaced and not written through.
    EXPECT_FALSE(std::filesystem::is_symlink(path_));
}

// The secret store is read by the rule of every file the app keeps: only a regular file of its
// own, opened without waiting on a fifo or following a link, is read and made private; the mode
// of whatever a link points at never changes. Anything else is moved aside, logged, and a fresh
// private store takes its place.
TEST_F(FileKeychainTest, OnlyTheStoresOwnRegularFileIsReadOrMadePrivate) {
    const std::string outside = directory_.file("outside");
    std::filesystem::create_directories(outside);
    // The target of a link: another file of the user's, open to others, holding items the
    // store must not take in.
    const std::string userFile = outside + "/items.json";
    // A device that reads without end. As root the test makes its own node of /dev/zero's kind,
    // so no mode outside its folder could change whatever the code under test does.
    const std::string zero = ::geteuid() == 0 ? outside + "/zero" : std::string("/dev/zero");
    if (::geteuid() == 0) {
        ASSERT_EQ(::mknod(zero.c_str(), S_IFCHR | 0666, ::makedev(1, 5)), 0);
        // mknod() applies the umask, under which 0666 could have become 0644; chmod() sets the
        // exact mode.
        ASSERT_EQ(::chmod(zero.c_str(), 0666), 0);
    }
    const unsigned zeroMode = modeOf(zero);
    // Holds an item under the very prefix and key that the test reads, so a store that took it in
    // would not answer nullopt.
    const std::string foreign =
        R"({"version": 1, "items": {"UserPreferences": {"password": "Zm9yZWlnbg=="}}})";
    struct Case {
        const char* label;
        std::function<void()> lay;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a fifo", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }, "(not a regular file)"},
        {"a link to a device", [&] { std::filesystem::create_symlink(zero, path_); }, "(a link)"},
        {"a link to a file open to others",
         [&] {
             std::ofstream(userFile) << foreign;
             ASSERT_EQ(::chmod(userFile.c_str(), 0644), 0);
             std::filesystem::create_symlink(userFile, path_);
         },
         "(a link)"},
        {"a file larger than any store",
         [&] {
             // The stream is a temporary, closed at the end of the statement, so the text is in
             // the file before it is stretched to 64 MiB (67108864 bytes). Mode 0600 leaves the
             // size as the only reason to refuse it.
             std::ofstream(path_) << foreign;
             std::filesystem::resize_file(path_, 64 * 1024 * 1024);
             ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
         },
         "(larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // remove_all() deletes a link but not its target, so userFile is removed separately;
        // further down it then exists only in the case that wrote it. The folder is made anew at
        // 0700 so that it adds no log line of its own.
        std::filesystem::remove_all(folder_);
        std::filesystem::remove(userFile);
        std::filesystem::create_directories(folder_);
        ::chmod(folder_.c_str(), 0700);
        // An ASSERT that fails inside lay() leaves only the lambda, and the checks below still
        // run.
        c.lay();
        logged_.clear();

        // The same keychain_ meets each new layout, so it has to look at the file again on each
        // call and cannot rely on an earlier check.
        auto read = keychain_.getString("password");
        ASSERT_TRUE(read) << read.error().localizedDescription;
        EXPECT_EQ(read.value(), std::nullopt);
        ASSERT_EQ(logged_.size(), 1u);
        EXPECT_NE(logged_[0].find(c.reason), std::string::npos) << logged_[0];
        EXPECT_NE(logged_[0].find("moved to " + path_ + ".corrupt-"), std::string::npos)
            << logged_[0];
        EXPECT_EQ(modeOf(zero), zeroMode);
        if (std::filesystem::exists(userFile)) {
            EXPECT_EQ(modeOf(userFile), 0644u);
            EXPECT_EQ(fileContent(userFile), foreign);
        }
        ASSERT_TRUE(keychain_.set("password", "fresh"));
        EXPECT_EQ(keychain_.getString("password").value(), "fresh");
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path_)));
        EXPECT_EQ(modeOf(path_), 0600u);
    }
}

// With process id 4321 the stale name ends in .tmp-4321-0. It is looked for right after the
// constructor and before any read, so opening the store is what must delete it, while the stored
// item has to survive.
TEST_F(FileKeychainTest, StaleTemporaryWithOurPidIsRemovedWhenTheStoreOpens) {
    ASSERT_TRUE(keychain_.set("password", "kept"));
    const std::string stale = path_ + ".tmp-" + std::to_string(::getpid()) + "-0";
    std::ofstream(stale) << "partial";
    FileKeychain reopened("UserPreferences", path_);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(reopened.getString("password").value(), "kept");
}

// blocker/file is a regular file where the path needs a folder, so the store's folder cannot be
// created, even by root. The read must give an error, since nullopt would say that there is merely
// no such item.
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
