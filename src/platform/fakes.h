#pragma once

// Test doubles for the platform interfaces: in memory, deterministic, recording what they get.

#include "platform/device_info.h"
#include "platform/local_notifier.h"
#include "platform/login_item.h"
#include "platform/power_assertion.h"
#include "platform/sleep_watcher.h"
#include "platform/workspace.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qox::platform {

class FakeDeviceInfo : public DeviceInfo {
  public:
    Result<std::string> deviceIdentifier() const override {
        if (identifierError) {
            return *identifierError;
        }
        return identifier;
    }
    std::string model() const override { return modelName; }

    std::string identifier = "00000000-0000-0000-0000-000000000000";
    std::optional<Error> identifierError;
    std::string modelName = "Linux";
};

class FakeWorkspace : public Workspace {
  public:
    struct Launch {
        std::string path;
        std::vector<std::string> arguments;
    };

    bool openUrl(const std::string& url) override {
        openedUrls.push_back(url);
        return openSucceeds;
    }
    Status launchApplication(const std::string& path,
                             const std::vector<std::string>& arguments) override {
        launches.push_back({path, arguments});
        if (launchError) {
            return *launchError;
        }
        return success();
    }
    bool isApplicationRunning(const std::string& busName) override {
        return runningNames.count(busName) > 0;
    }
    Status registerRunningInstance(const std::string& busName) override {
        if (!runningNames.insert(busName).second) {
            return Error{"Workspace", 1, busName + " is already owned"};
        }
        return success();
    }

    std::vector<std::string> openedUrls;
    bool openSucceeds = true;
    std::vector<Launch> launches;
    std::optional<Error> launchError;
    std::set<std::string> runningNames;
};

class FakeSleepWatcher : public SleepWatcher {
  public:
    void setHandlers(Handler willSleep, Handler didWake) override {
        willSleep_ = std::move(willSleep);
        didWake_ = std::move(didWake);
    }
    bool isWatching() const override { return watching; }

    void simulateSleep() {
        if (willSleep_) {
            willSleep_();
        }
    }
    void simulateWake() {
        if (didWake_) {
            didWake_();
        }
    }

    bool watching = true;

  private:
    Handler willSleep_;
    Handler didWake_;
};

class FakePowerAssertion : public PowerAssertion {
  public:
    Result<Id> begin(const std::string& reason) override {
        if (beginError) {
            return *beginError;
        }
        Id id = nextId++;
        held[id] = reason;
        return id;
    }
    void end(Id id) override { held.erase(id); }

    std::map<Id, std::string> held;  // id → reason
    std::optional<Error> beginError;
    Id nextId = 1;
};

class FakeLoginItem : public LoginItem {
  public:
    Status enable(const std::string& identifier) override {
        if (failure) {
            return *failure;
        }
        enabled.insert(identifier);
        return success();
    }
    Status disable(const std::string& identifier) override {
        if (failure) {
            return *failure;
        }
        enabled.erase(identifier);
        return success();
    }
    bool isEnabled(const std::string& identifier) const override {
        return enabled.count(identifier) > 0;
    }

    std::set<std::string> enabled;
    std::optional<Error> failure;
};

class FakeLocalNotifier : public LocalNotifier {
  public:
    struct Notification {
        std::string title;
        std::string body;
    };

    bool requestAuthorization() override { return true; }
    Status post(const std::string& title, const std::string& body) override {
        if (failure) {
            return *failure;
        }
        posted.push_back({title, body});
        return success();
    }
    // The notification on screen: each post replaces the previous one.
    std::optional<Notification> shown() const {
        return posted.empty() ? std::nullopt : std::optional(posted.back());
    }

    std::vector<Notification> posted;
    std::optional<Error> failure;
};

}  // namespace qox::platform
