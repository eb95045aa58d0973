#pragma once

// Test doubles of the kit: no threads, no widgets.

#include "ui/kit/alert_spec.h"
#include "ui/kit/vpn_controls.h"

#include <functional>
#include <string>
#include <vector>

namespace qox::kit {

// Keeps every presented alert with its completion; answer() plays the user's button.
class RecordingAlertPresenter : public AlertPresenter {
  public:
    struct Shown {
        AlertSpec spec;
        Completion completion;
    };

    void present(AlertSpec spec, Completion completion) override {
        if (!canPresent(spec)) return;
        shown.push_back({std::move(spec), std::move(completion)});
    }
    bool canPresent(const AlertSpec& spec) const override {
        return hasWindow || spec.target == AlertTarget::ApplicationModal;
    }
    void dismissAttachedSheet() override { ++dismissals; }
    void dismissSheet(const std::string& sheetId) override {
        ++dismissals;
        dismissedSheets.push_back(sheetId);
    }

    // Answers the alert at `index` (the last one by default); false when it has no completion.
    bool answer(int response, int index = -1) {
        auto& entry = shown.at(index < 0 ? shown.size() - 1 : static_cast<std::size_t>(index));
        if (!entry.completion) return false;
        auto completion = entry.completion;
        completion(response);
        return true;
    }
    const AlertSpec& last() const { return shown.back().spec; }

    std::vector<Shown> shown;
    bool hasWindow = true;
    int dismissals = 0;
    std::vector<std::string> dismissedSheets;
};

// The SDK's status and controls, as counters.
class FakeVpnControls : public VpnControls {
  public:
    int status() const override { return currentStatus; }
    void cancel() override { calls.push_back("cancel"); }
    void disconnect() override { calls.push_back("disconnect"); }
    void isHelperInstalled(std::function<void(bool)> completion) override {
        if (completion) completion(helperInstalled);
    }
    // As the helper communicator answers: no helper, no firewall.
    void isAnyFirewallEnabled(std::function<void(bool)> completion) override {
        if (completion) completion(helperInstalled && firewallEnabled);
    }
    void installHelper(std::function<void(Result<bool>)> completion) override {
        calls.push_back("install");
        if (completion) completion(true);
    }
    // As the helper communicator answers: rules stay only where a helper reports them.
    void disableFirewall(std::function<void(bool)> stillOn = {}) override {
        calls.push_back("firewall off");
        if (stillOn) stillOn(!firewallDisables && helperInstalled && firewallEnabled);
    }
    // As the engine's reconnect: the identifier first, then the SDK's two calls.
    void reconnectAsNewAttempt(core::AppPreferences* preferences,
                               const std::string& attemptId) override {
        if (preferences) preferences->setOnGoingConnectionId(attemptId);
        calls.push_back("check off");
        calls.push_back("reconnect");
    }

    int currentStatus = 0;
    bool helperInstalled = true;
    bool firewallEnabled = false;
    bool firewallDisables = true;
    std::vector<std::string> calls;
};

}  // namespace qox::kit
