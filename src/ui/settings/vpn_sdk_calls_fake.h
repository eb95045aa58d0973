/*
 * Stands in for the real calls by running each completion before the call returns, with whatever
 * the public fields hold at that moment, so a test sets them first.
 */
#pragma once

// A test double of the settings pages' SDK calls: no threads, answers at once.
#include "ui/settings/vpn_sdk_calls.h"

#include <string>
#include <vector>

namespace qox::settings {

class FakeVpnSdkCalls : public VpnSdkCalls {
  public:
    int status() const override { return currentStatus; }
    void checkHelper(std::function<void(bool)> completion) override {
        // Recorded before the completion runs, so calls made from inside it are listed after this
        // one.
        calls.push_back("check");
        completion(helperReady);
    }
    void installHelper(std::function<void(Result<bool>)> completion) override {
        calls.push_back("install");
        completion(installResult);
    }
    void disableFirewall() override { calls.push_back("firewall off"); }
    void activateSystemExtensions() override { calls.push_back("activate"); }

    int currentStatus = 0;
    bool helperReady = true;
    Result<bool> installResult = true;
    std::vector<std::string> calls;
};

}  // namespace qox::settings
