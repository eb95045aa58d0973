#pragma once

#include "kit_test_support.h"
#include "platform/fakes.h"
#include "ui/dashboard/dashboard_services.h"
#include "ui/kit/connect_gate.h"

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qox::dashboard::test {

// The kit's SDK controls with a settable installer answer.
class InstallingVpnControls : public kit::FakeVpnControls {
  public:
    explicit InstallingVpnControls(Result<bool>* answer) : answer_(answer) {}
    void installHelper(std::function<void(Result<bool>)> completion) override {
        calls.push_back("install");
        if (completion) completion(*answer_);
    }

  private:
    Result<bool>* answer_;
};

// The kit's fixture (stores in a temp folder, signed in as "alice", recording presenter,
// tracker, engine and SDK controls) with the dashboard's extra entries recorded.
struct DashboardServicesFixture : kit::test::KitFixture {
    DashboardServicesFixture() {
        vpn = std::make_shared<InstallingVpnControls>(&installResult);
        context.vpn = vpn;
        user = stores.user();
        user->setStatus(core::User::Status::Active);
        services.context = context;
        services.context.user = user;
        services.refreshRecommendedLocation = [this] { ++recommendedRefreshes; };
        services.getConnectedLocation = [this](auto completion) {
            ++locationRequests;
            completion(connectedLocation);
        };
        services.notifier = notifier;
        gate = std::make_shared<kit::ConnectGate>(
            user, [this] { return alert(); }, &stores.center);
    }

    static catalogue::Server server(catalogue::ServerType type, std::string code = "DE",
                                    std::string name = "Germany") {
        return catalogue::Server(code, std::move(name), type, code);
    }
    // A connection-state post, with an error of `code` when it is not 0.
    void postState(StateEvent::State state, std::int64_t code = 0) {
        std::shared_ptr<core::AppError> error;
        if (code != 0) {
            error = std::make_shared<core::AppError>();
            error->code = code;
        }
        stores.center.post(kVPNStateNotification, std::any(StateEvent{state, error, false}));
    }
    // The title keys of the alerts shown so far.
    std::vector<std::string> alertTitles() const {
        std::vector<std::string> titles;
        for (const auto& shown : presenter->shown) titles.push_back(shown.spec.message.value);
        return titles;
    }
    std::vector<std::string> trackedNames() const {
        std::vector<std::string> names;
        for (const auto& [event, properties] : tracker->events) {
            names.push_back(std::string(core::EventTracker::eventName(event)));
        }
        return names;
    }

    Result<bool> installResult = true;
    std::shared_ptr<core::User> user;
    std::shared_ptr<platform::FakeLocalNotifier> notifier =
        std::make_shared<platform::FakeLocalNotifier>();
    Result<ConnectedLocation> connectedLocation = ConnectedLocation{"Frankfurt", "DE"};
    int recommendedRefreshes = 0;
    int locationRequests = 0;
    DashboardServices services;
    std::shared_ptr<kit::ConnectGate> gate;
};

// With a drained main queue, for the rules without Qt.
struct DashboardFixture : DashboardServicesFixture {
    kit::test::ScopedManualMainQueue mainQueue;
};

}  // namespace qox::dashboard::test
