/*
 * Lets a test drive account code without real alerts, credential storage or an identity service,
 * then inspect public fields to see what happened. Calls append to lists, raise counters or
 * overwrite the last value. The doubles never empty the lists or zero the counters, so counts run
 * over the object's whole life. Callbacks handed to the alerts are either answered at once or kept
 * for the test to call.
 */
#pragma once

// Test doubles for the account layer's interfaces: in memory, recording what they get.
#include "account/account_alerts.h"
#include "account/identity_token_service.h"
#include "account/login_model.h"
#include "account/vpn_credential_store.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qox::account {

// Records each alert by name; the consent alert answers as `consentAnswer` says (none: it
// waits, kept in `pendingConsent`).
class RecordingAccountAlerts : public AccountAlerts {
  public:
    void showNoSubscription() override { shown.push_back("NoSubscription"); }
    void showSubscriptionRequired() override { shown.push_back("SubscriptionRequired"); }
    void showUserExpired() override { shown.push_back("UserExpired"); }
    void showUserDisabled() override { shown.push_back("UserDisabled"); }
    // Answers inside the call when consentAnswer is set, so the code under test continues before
    // this returns. Otherwise the test calls pendingConsent itself; a second unanswered alert
    // replaces the first.
    void showMigrateConsentFailed(std::function<void(bool)> answer) override {
        shown.push_back("MigrateConsentFailed");
        // Asks whether an answer is set, not what it is: false also answers at once.
        if (consentAnswer) {
            // Logout runs before the answer, because the receiver of true takes the user to be
            // signed out already.
            if (*consentAnswer && onLogout) {
                onLogout();
            }
            answer(*consentAnswer);
        } else {
            pendingConsent = std::move(answer);
        }
    }
    // Only alerts that carry an error add to errors, so its indexes do not follow those of shown:
    // NoSubscription and then this one gives two names and one error.
    void showUserInfoFailed(const Error& error, std::function<void()> retry) override {
        shown.push_back("UserInfoFailed");
        errors.push_back(error);
        lastRetry = std::move(retry);
    }
    // Shares lastRetry with showUserInfoFailed, so only the newer retry can be run.
    void showVPNPasswordFailed(const Error& error, std::function<void()> retry) override {
        shown.push_back("VPNPasswordFailed");
        errors.push_back(error);
        lastRetry = std::move(retry);
    }
    // Has no retry, so lastRetry still holds that of an earlier alert.
    void showImportTokenFailed(const Error& error) override {
        shown.push_back("ImportTokenFailed");
        errors.push_back(error);
    }

    std::vector<std::string> shown;
    std::vector<Error> errors;
    std::optional<bool> consentAnswer;  // true: "logout", false: "proceed"
    std::function<void()> onLogout;     // what "logout" does before answering
    std::function<void(bool)> pendingConsent;
    std::function<void()> lastRetry;
};

class RecordingCredentialStore : public VpnCredentialStore {
  public:
    void setCredential(const std::string& username, const std::string& password) override {
        credential = std::make_pair(username, password);
    }
    void clearCredential() override {
        credential.reset();
        // Counts every call, also when no credential was stored.
        ++clears;
    }
    // Username first, password second; empty before the first set and after a clear.
    std::optional<std::pair<std::string, std::string>> credential;
    int clears = 0;
};

class RecordingIdentityServiceClient : public IdentityServiceClient {
  public:
    void signIn(const std::string& customToken) override { signIns.push_back(customToken); }
    void signOut() override { ++signOuts; }
    std::vector<std::string> signIns;
    int signOuts = 0;
};

// The sign-in screen's side of the login model: its two flags and the sheet request.
class RecordingLoginModelDelegate : public LoginModelDelegate {
  public:
    void setRequestInProcess(bool value) override { requestInProcess = value; }
    void setEnableAuthentication(bool value) override { enableAuthentication = value; }
    void hideActivityIndicator() override { ++hides; }
    void showAccountSelection() override { ++accountSelections; }
    // Both flags keep only the latest value, so a change to true and back to false leaves no
    // trace.
    bool requestInProcess = false;
    bool enableAuthentication = true;
    int hides = 0;
    int accountSelections = 0;
};

}  // namespace qox::account
