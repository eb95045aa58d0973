#pragma once

#include "core/app_preferences.h"
#include "core/preserved_preferences.h"
#include "core/user.h"
#include "platform/bundle.h"
#include "platform/memory_keychain.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <nlohmann/json.hpp>

#include <any>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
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

}  // namespace qox::core::store_test
