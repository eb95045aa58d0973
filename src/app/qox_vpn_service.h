#pragma once

#include "api/api_response.h"
#include "api/app_manager.h"
#include "api/networking.h"
#include "core/app_preferences.h"
#include "core/event_tracking.h"
#include "core/user.h"
#include "platform/local_notifier.h"
#include "platform/notification_center.h"
#include "ui/kit/alert_spec.h"
#include "ui/launch/launch_engine.h"
#include "ui/launch/launch_records.h"

#include <functional>
#include <memory>

namespace qox::account {
class OAuthService;
}

namespace qox::app {

// The application-wide service: the update check and sign-out. It keeps no state.
class QoxVPNService {
  public:
    static constexpr const char* kVersionCheckApiResponded = "VersionCheckApiResponded";

    using CheckUpdateVersionModel = launch::CheckUpdateVersionModel;
    using UpdateReply = api::HttpResponseModel<CheckUpdateVersionModel>;
    using UpdateCompletion = std::function<void(Result<CheckUpdateVersionModel>)>;

    // Sends the update check; the reply goes through handleUpdateCheckResponse().
    static void checkForUpdate(bool silent, api::Networking& networkingManager,
                               std::shared_ptr<core::AppPreferences> appPreferences,
                               UpdateCompletion completion,
                               platform::NotificationCenter* center = nullptr);
    // A success posts "VersionCheckApiResponded" {"silent", "version"} and stores the update
    // record; the provider names no forced-until version, so it is stored empty. A failure
    // posts and stores nothing.
    static void handleUpdateCheckResponse(Result<UpdateReply> result, bool silent,
                                          core::AppPreferences& appPreferences,
                                          platform::NotificationCenter& center,
                                          const UpdateCompletion& completion);

    // What sign-out touches.
    struct SignOut {
        std::shared_ptr<launch::LaunchEngine> engine;
        std::shared_ptr<core::User> user;
        std::shared_ptr<core::EventTracking> analytics;
        std::shared_ptr<account::OAuthService> oauth;  // none: no grant to forget
        std::shared_ptr<api::AppManager> tokens;
        std::shared_ptr<core::AppPreferences> appPreferences;  // the per-scope API tokens
        std::shared_ptr<kit::AlertPresenter> presenter;        // the confirmation sheet
        std::function<void()> closePreferencesWindows;
        std::shared_ptr<platform::LocalNotifier> notifier;  // its delivered notification goes
    };
    // Closes the preferences windows; while connecting or connected asks first (the second
    // button keeps the user and the connection), else clears the signed-in state at once.
    // `done` learns whether the user was signed out.
    static void logout(const SignOut& services, std::function<void(bool signedOut)> done = {});
    // The clean-up itself: the user record (one durable write, first), its keychain items, the
    // per-scope API tokens, the grant's tokens and the token set (last), analytics, and the
    // desktop notification still on screen.
    static void signOutCleanUp(const SignOut& services);
    // For a start, before anything reads the account: a record still signed in whose token set
    // is gone (a sign-out killed or unable to write its record) is signed out again; a
    // signed-out record with tokens left (a sign-out or sign-in cut short) loses them.
    static void finishInterruptedSignOut(const SignOut& services);

  private:
    // The per-scope API tokens, then the grant's tokens and the token set.
    static void removeTokens(const SignOut& services);
};

}  // namespace qox::app
