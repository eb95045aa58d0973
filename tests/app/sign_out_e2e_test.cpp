#include "platform/file_keychain.h"
#include "platform/user_defaults.h"
#include "real_app_home.h"
#include "running_app.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace qox::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using testing::RunningApp;

constexpr const char* kVpnPasswordItem = "com.qox.vpn.mac.vpnPassword";

std::optional<json> readJson(const fs::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    auto parsed = json::parse(in, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// Counts the files the app puts in place (an atomic write ends in a rename) in the folders
// watched.
class RenameWatch {
  public:
    explicit RenameWatch(const std::vector<fs::path>& folders)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const auto& folder : folders) ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~RenameWatch() { ::close(fd_); }
    RenameWatch(const RenameWatch&) = delete;
    RenameWatch& operator=(const RenameWatch&) = delete;

    // Waits until `count` files in all have been put in place; false when the time runs out.
    bool waitFor(int count, std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (seen_ < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) > 0) readEvents();
        }
        return true;
    }
    // Takes in the events already there.
    void drain() {
        while (readEvents()) {
        }
    }
    int seen() const { return seen_; }

  private:
    bool readEvents() {
        alignas(inotify_event) char buffer[4096];
        const auto length = ::read(fd_, buffer, sizeof buffer);
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            ++seen_;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        return length > 0;
    }

    int fd_;
    int seen_ = 0;
};

// The real application, signed in on an earlier run, signed out as it starts (its data store
// is of another version) against the stand-in provider, in a temporary XDG home.
class SignOutE2E : public testing::RealAppHome {
  protected:
    void SetUp() override {
        // The secrets in the file store the test reads, whatever the session offers.
        makeHome("sign-out-e2e", [](nlohmann::json& config) { config["keychain_store"] = "file"; });
    }

    fs::path configFolder() const { return dir_ / "config" / "QoxVPN"; }
    fs::path dataFolder() const { return dir_ / "data" / "QoxVPN"; }
    fs::path defaultsPath() const { return configFolder() / "defaults.json"; }
    fs::path keychainPath() const { return dataFolder() / "keychain.json"; }

    // The stores as a signed-in run left them; `dataStoreVersion` other than the bundle's (1)
    // makes the start sign the user out.
    void seedSignedIn(std::int64_t dataStoreVersion, bool withTokens) {
        fs::remove_all(configFolder());
        fs::remove_all(dataFolder());
        fs::create_directories(configFolder());
        fs::create_directories(dataFolder());
        fs::permissions(configFolder(), fs::perms::owner_all, fs::perm_options::replace);
        fs::permissions(dataFolder(), fs::perms::owner_all, fs::perm_options::replace);
        {
            platform::UserDefaults defaults(defaultsPath().string());
            ASSERT_TRUE(defaults.performBatch([&] {
                (void)defaults.set("UserPreferences.loggedIn", true);
                (void)defaults.set("UserPreferences.email", "alice@example.com");
                (void)defaults.set("UserPreferences.vpnUsername", "vpn-alice");
                (void)defaults.set("UserPreferences.clientId", 42);
                (void)defaults.set("UserPreferences.status", "active");
                (void)defaults.set("AppPreference.dataStoreVersion", dataStoreVersion);
            }));
        }
        const std::string keychain = keychainPath().string();
        ASSERT_TRUE(platform::FileKeychain("UserPreferences", keychain)
                        .set(kVpnPasswordItem, "vpn-secret"));
        if (withTokens) {
            platform::FileKeychain tokens("AppManager", keychain);
            ASSERT_TRUE(tokens.set("oem-at", "access-token"));
            ASSERT_TRUE(tokens.set("oem-rt", "refresh-token"));
        }
    }

    json keychainItems(const char* prefix) const {
        auto document = readJson(keychainPath());
        if (!document) return json::object();
        return document->value("items", json::object()).value(prefix, json::object());
    }

    // What a start would find at this instant: the signed-in account whole, or a record that
    // no longer names it (secrets may still be left, for the start to clear).
    void expectWholeOrForgotten(const std::string& when) {
        SCOPED_TRACE(when);
        const auto defaults = readJson(defaultsPath());
        ASSERT_TRUE(defaults) << "the settings file is unreadable";
        const bool signedIn = defaults->value("UserPreferences.loggedIn", false);
        if (signedIn) {
            EXPECT_TRUE(defaults->contains("UserPreferences.email"));
            EXPECT_TRUE(defaults->contains("UserPreferences.vpnUsername"));
            EXPECT_TRUE(keychainItems("AppManager").contains("oem-at"));
            EXPECT_TRUE(keychainItems("AppManager").contains("oem-rt"));
            EXPECT_TRUE(keychainItems("UserPreferences").contains(kVpnPasswordItem));
            return;
        }
        for (const auto& file : {defaultsPath(), fs::path(defaultsPath().string() + ".previous")}) {
            const auto stored = readJson(file);
            if (!stored) continue;
            EXPECT_FALSE(stored->contains("UserPreferences.email")) << file;
            EXPECT_FALSE(stored->contains("UserPreferences.vpnUsername")) << file;
        }
    }

    // A start that ends on the sign-in screen, quits, and leaves nothing of the account.
    void expectStartSignedOutAndClean() {
        {
            RunningApp app;
            ASSERT_TRUE(app.started());
            ASSERT_TRUE(app.waitForOutput("Showing LoginViewController.", 60s)) << app.output();
            EXPECT_EQ(app.output().find("Showing AppMainViewController."), std::string::npos)
                << app.output();
            EXPECT_EQ(app.terminate(SIGTERM, 30s), 0) << app.output();
        }
        const auto defaults = readJson(defaultsPath());
        ASSERT_TRUE(defaults);
        EXPECT_FALSE(defaults->value("UserPreferences.loggedIn", true));
        EXPECT_FALSE(defaults->contains("UserPreferences.email"));
        EXPECT_TRUE(keychainItems("AppManager").empty()) << keychainItems("AppManager").dump();
        EXPECT_FALSE(keychainItems("UserPreferences").contains(kVpnPasswordItem));
    }
};

// The app killed inside its sign-out, after each file it puts in place: at every point a
// start finds the account whole or forgotten, and the next start ends signed out and clean.
TEST_F(SignOutE2E, AKillAnywhereInTheSignOutLeavesTheAccountWholeOrForgotten) {
    // How many files the start puts in place until its sign-out has ended.
    int writes = 0;
    {
        ASSERT_NO_FATAL_FAILURE(seedSignedIn(99, true));
        RenameWatch watch({configFolder(), dataFolder()});
        RunningApp app;
        ASSERT_TRUE(app.waitForOutput("Showing LoginViewController.", 60s)) << app.output();
        // The sign-out has ended once the token set is gone from the file store.
        while (keychainItems("AppManager").contains("oem-rt") ||
               keychainItems("AppManager").contains("oem-at")) {
            ASSERT_TRUE(watch.waitFor(watch.seen() + 1, 60s)) << app.output();
        }
        watch.drain();
        writes = watch.seen();
        EXPECT_EQ(app.terminate(SIGTERM, 30s), 0) << app.output();
    }
    // The sign-out's own writes are the last ones up to then (the start's come first).
    constexpr int kSignOutWrites = 10;
    ASSERT_GT(writes, 1);
    for (int point = std::max(1, writes - kSignOutWrites + 1); point <= writes; ++point) {
        SCOPED_TRACE("killed after write " + std::to_string(point) + " of " +
                     std::to_string(writes));
        ASSERT_NO_FATAL_FAILURE(seedSignedIn(99, true));
        {
            RenameWatch watch({configFolder(), dataFolder()});
            RunningApp app({}, RunningApp::Logging::Plain);
            ASSERT_TRUE(app.started());
            ASSERT_TRUE(watch.waitFor(point, 60s)) << app.output();
            app.terminate(SIGKILL, 30s);
        }
        ASSERT_NO_FATAL_FAILURE(expectWholeOrForgotten("after the kill"));
        ASSERT_NO_FATAL_FAILURE(expectStartSignedOutAndClean());
    }
}

// A record still signed in whose tokens are gone (a sign-out cut short, or one whose record
// could not be written) starts on the sign-in screen, and what is left goes.
TEST_F(SignOutE2E, AStartThatFindsASignedInRecordWithoutTokensSignsOut) {
    ASSERT_NO_FATAL_FAILURE(seedSignedIn(1, false));
    ASSERT_NO_FATAL_FAILURE(expectStartSignedOutAndClean());
}

}  // namespace
}  // namespace qox::app
