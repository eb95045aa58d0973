#pragma once

#include "core/app_preferences.h"
#include "core/preserved_preferences.h"
#include "core/user.h"
#include "platform/bundle.h"
#include "platform/memory_keychain.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <any>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qox::core::store_test {

// A location record as the catalogue stores it, reduced to what the stores touch.
struct TestServer {
    std::string id;
    std::string name;
    bool favorite = false;
    bool operator==(const TestServer&) const = default;

    friend void to_json(nlohmann::json& json, const TestServer& server) {
        json = {{"id", server.id}, {"name", server.name}, {"favorite", server.favorite}};
    }
    friend void from_json(const nlohmann::json& json, TestServer& server) {
        server.id = json.at("id").get<std::string>();
        server.name = json.at("name").get<std::string>();
        server.favorite = json.at("favorite").get<bool>();
    }
};

// Stores over a defaults file in a fresh temp folder, in-memory keychains, a private
// notification center that records every post, and a bundle with a test Info.plist.
class StoreFixture {
  public:
    StoreFixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qoxvpn-core-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder = pattern;
        std::ofstream(folder + "/Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleShortVersionString</key><string>2.5.0</string>
<key>Release Code</key><string>PRODUCTION</string>
<key>Data Store Version</key><integer>3</integer>
<key>Application Bundle identifier</key><string>com.test.app</string>
</dict></plist>)";
        bundle = std::make_shared<platform::Bundle>(folder, folder);
        defaults = std::make_shared<platform::UserDefaults>(folder + "/defaults.json");
        recorder = center.addScopedObserver(
            "", [this](const platform::Notification& note) { posts.push_back(note); });
    }
    ~StoreFixture() {
        recorder.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    StoreFixture(const StoreFixture&) = delete;
    StoreFixture& operator=(const StoreFixture&) = delete;

    std::shared_ptr<User> user() {
        return std::make_shared<User>(defaults, userKeychain, center, bundle);
    }
    AppPreferences appPreferences() {
        return AppPreferences(defaults, appKeychain, center, bundle);
    }
    PreservedPreferences preserved() { return PreservedPreferences(defaults, user(), center); }

    std::vector<std::string> postedNames() const {
        std::vector<std::string> names;
        for (const auto& note : posts) {
            names.push_back(note.name);
        }
        return names;
    }

    std::string folder;
    std::shared_ptr<platform::Bundle> bundle;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<platform::MemoryKeychain> userKeychain =
        std::make_shared<platform::MemoryKeychain>(User::kKeychainPrefix);
    std::shared_ptr<platform::MemoryKeychain> appKeychain =
        std::make_shared<platform::MemoryKeychain>(AppPreferences::kKeychainPrefix);
    platform::NotificationCenter center;
    std::vector<platform::Notification> posts;
    platform::NotificationCenter::ScopedObserver recorder;
};

inline std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where a file system's crash or a copy cuts a stored file short: at 99, 90 and 60 % of its
// length, and just its closing brace.
inline std::vector<std::pair<std::string, std::size_t>> cutPoints(std::size_t size) {
    return {{"99 %", size * 99 / 100},
            {"90 %", size * 9 / 10},
            {"60 %", size * 6 / 10},
            {"closing brace", size - 1}};
}

// A stored value that must not come back: the key gone (a null `value`) or not holding `value`.
struct Forgotten {
    std::string key;
    nlohmann::json value;
};

// Checks that `store` (a dictionary of stored values) holds none of `forgotten`.
inline void expectNoneOf(const nlohmann::json& store, const std::vector<Forgotten>& forgotten,
                         const std::string& where) {
    for (const auto& [key, value] : forgotten) {
        const auto found = store.find(key);
        if (found == store.end()) continue;
        if (value.is_null()) {
            ADD_FAILURE() << where << " still holds " << key << " = " << found->dump();
        } else {
            EXPECT_NE(*found, value) << where << " still holds " << key;
        }
    }
}

// After a change that forgets values: the last good copy holds none of them, and the store
// rebuilt from a file cut anywhere (from outside) gets none of them back.
inline void expectForgottenAfterAnyCut(const std::string& path,
                                       const std::vector<Forgotten>& forgotten) {
    const std::string whole = fileText(path);
    const std::string copy = fileText(path + ".previous");
    ASSERT_FALSE(copy.empty()) << "no last good copy beside the store";
    expectNoneOf(nlohmann::json::parse(copy), forgotten, "the last good copy");
    for (const auto& [label, cutAt] : cutPoints(whole.size())) {
        SCOPED_TRACE("cut at " + label);
        std::ofstream(path, std::ios::trunc) << whole.substr(0, cutAt);
        std::ofstream(path + ".previous", std::ios::trunc) << copy;
        std::vector<std::string> logged;
        const platform::UserDefaults rebuilt(
            path, [&](const std::string& line) { logged.push_back(line); });
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("recovered"), std::string::npos) << logged[0];
        expectNoneOf(rebuilt.dictionaryRepresentation(), forgotten, "the rebuilt store");
    }
}

}  // namespace qox::core::store_test
