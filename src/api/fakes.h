/*
 * Stands in for the API layer's decryptor, user data and event sink, so tests can feed fixed
 * inputs and inspect what was written. The user-data and event fakes hold their mutex in every
 * method and return copies, so calls may come from several threads while a test looks on.
 */
#pragma once

#include "api/api_services.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qox::api {

// Decryptor for tests: a code "plain:<text>" decrypts to <text>; anything else fails.
class FakeTokenDecryptor : public TokenDecryptor {
  public:
    std::optional<std::string> aesGcmDecrypted(std::string_view base64) const override {
        static constexpr std::string_view kPrefix = "plain:";
        // A code shorter than the prefix is fine here: substr from 0 just yields the shorter text,
        // which compares unequal.
        if (base64.substr(0, kPrefix.size()) != kPrefix) {
            return std::nullopt;
        }
        return std::string(base64.substr(kPrefix.size()));
    }
};

class FakeUserInfoSource : public UserInfoSource {
  public:
    std::int64_t clientId() const override {
        std::lock_guard lock(mutex_);
        return clientIdValue;
    }
    std::string preferredLanguageCode() const override {
        std::lock_guard lock(mutex_);
        return language;
    }
    void setApiAccessToken(const std::string& key, const std::string& token) override {
        std::lock_guard lock(mutex_);
        apiTokens[key] = token;
    }
    std::map<std::string, std::string> storedApiTokens() const {
        std::lock_guard lock(mutex_);
        return apiTokens;
    }

    // These members are public and direct access bypasses the mutex, so set them before other
    // threads use the fake.
    std::int64_t clientIdValue = 0;
    std::string language = "en";
    std::map<std::string, std::string> apiTokens;

  private:
    mutable std::mutex mutex_;
};

// Records each response-time event.
class RecordingApiEventSink : public ApiEventSink {
  public:
    struct Event {
        std::string host;
        std::string path;
        double milliseconds = 0;
    };
    void trackApiResponseTime(const std::string& host, const std::string& path,
                              double milliseconds) override {
        std::lock_guard lock(mutex_);
        // Events stay in the order in which the calls took the lock.
        events_.push_back({host, path, milliseconds});
    }
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace qox::api
