/*
 * Runs the update check and the sign-out as stateless routines over services the caller passes in.
 * An update reply is logged, announced, stored and handed to the completion. A sign-out asks first
 * when the engine is busy, then runs the clean-up, which writes the user record before it removes
 * tokens. That order lets finishInterruptedSignOut() compare the record with the stored token set
 * and complete a clean-up that was cut short.
 */
#include "app/qox_vpn_service.h"

#include "account/oauth_service.h"
#include "platform/log.h"

#include <any>
#include <map>

namespace qox::app {

void QoxVPNService::checkForUpdate(bool silent, api::Networking& networkingManager,
                                   std::shared_ptr<core::AppPreferences> appPreferences,
                                   UpdateCompletion completion,
                                   platform::NotificationCenter* center) {
    // The reply handler shares ownership of the preferences, which must not be null because they
    // are dereferenced on arrival. The centre is a bare pointer, so one that is passed in must
    // outlive the request.
    networkingManager.get<UpdateReply>(
        api::Endpoint::CheckUpdateMac, std::nullopt, std::nullopt,
        [silent, appPreferences, completion = std::move(completion),
         center](Result<UpdateReply> result) {
            handleUpdateCheckResponse(
                std::move(result), silent, *appPreferences,
                center ? *center : platform::NotificationCenter::defaultCenter(), completion);
        });
}

void QoxVPNService::handleUpdateCheckResponse(Result<UpdateReply> result, bool silent,
                                              core::AppPreferences& appPreferences,
                                              platform::NotificationCenter& center,
                                              const UpdateCompletion& completion) {
    if (!result) {
        platform::Log::line("failure(" + result.error().localizedDescription + ")");
        if (completion) completion(result.error());
        return;
    }
    const CheckUpdateVersionModel reply = result.value().body;
    platform::Log::line("success(" + reply.description() + ")");
    // The payload holds a bool and a CheckUpdateVersionModel, and std::any_cast needs exactly
    // those types. The post precedes the store, so an observer that runs during it should read the
    // version from the payload, not from the preferences.
    center.post(kVersionCheckApiResponded,
                std::map<std::string, std::any>{{"silent", silent}, {"version", reply}});
    appPreferences.setUpdateAvailable(core::AppPreferences::UpdateAvailable{
        reply.version, "", reply.release_note_url, reply.app_binary_url.value_or("")});
    if (completion) completion(reply);
}

void QoxVPNService::logout(const SignOut& services, std::function<void(bool signedOut)> done) {
    if (!done) done = [](bool) {};
    if (services.closePreferencesWindows) services.closePreferencesWindows();
    // No engine counts as status 0. The preferences windows are closed by now, and nothing here
    // reopens them if the user declines.
    const int status = services.engine ? services.engine->vpnStatus() : 0;
    if (!launch::LaunchEngine::isBusy(status)) {
        signOutCleanUp(services);
        done(true);
        return;
    }
    if (!services.presenter) {
        platform::Log::line("QoxVPNService", "Sign-out while connected needs a window; kept.");
        done(false);
        return;
    }
    auto spec = kit::AlertSpec::make(
        "logout.connected.alert.title", kit::AlertText::key("logout.connected.alert.message"),
        {"logout.connected.alert.primary.button", "logout.connected.alert.secondary.button"},
        kit::AlertStyle::Warning);
    spec.target = kit::AlertTarget::ActiveWindow;
    // The callback copies services, so the shared objects live until the answer arrives. Any
    // response other than the first button counts as a refusal.
    services.presenter->present(std::move(spec), [services, done](int response) {
        if (response != kit::AlertSpec::kFirstButton) {
            done(false);
            return;
        }
        if (services.engine) services.engine->disconnect();
        signOutCleanUp(services);
        done(true);
    });
}

void QoxVPNService::signOutCleanUp(const SignOut& services) {
    // The user record first, in one durable write, then the secrets: a start finds either the
    // signed-in account whole or a signed-out record whose leftovers it clears.
    if (services.user) (void)services.user->signOut();
    // The result of signOut() is dropped, so the tokens go even when the record could not be
    // written; finishInterruptedSignOut() can then find loggedIn() true with no stored tokens and
    // repeat the clean-up.
    removeTokens(services);
    if (services.analytics) {
        services.analytics->resetAnalytics();
        services.analytics->clearCommonProperties();
    }
    // "You are connected" must not outlive the user it was for.
    if (services.notifier) services.notifier->withdrawAll();
}

void QoxVPNService::removeTokens(const SignOut& services) {
    // A refreshed token kept per scope would otherwise go out with the next user's requests.
    if (services.appPreferences) {
        using api::AccessTokenScope;
        // A new scope must be listed here too, or its token survives the sign-out. A failed
        // removal is logged and the loop goes on, so one error does not keep the other scopes'
        // tokens.
        for (auto scope :
             {AccessTokenScope::User, AccessTokenScope::Authorization, AccessTokenScope::Payment,
              AccessTokenScope::Device, AccessTokenScope::FAUser, AccessTokenScope::None}) {
            const std::string text(api::rawValue(scope));
            if (auto removed = services.appPreferences->removeApiAccessToken(text); !removed) {
                platform::Log::line("QoxVPNService",
                                    "Could not remove the API token of scope \"" + text +
                                        "\": " + removed.error().localizedDescription);
            }
        }
    }
    // The token set last: while it is kept, a start knows the clean-up is unfinished.
    if (services.oauth) {
        if (auto grant = services.oauth->oauth()) grant->forgetTokens();
    }
    if (services.tokens) services.tokens->resetTokens();
}

// Acts only when the record and the token set disagree: signed in with tokens, or signed out
// without them, is left alone.
void QoxVPNService::finishInterruptedSignOut(const SignOut& services) {
    if (!services.user || !services.tokens) return;
    const auto stored = services.tokens->hasStoredTokens();
    if (!stored) {
        // Nothing is decided on a keychain that cannot be read: the session goes on as stored.
        platform::Log::warning("QoxVPNService", "Cannot tell whether a sign-out is unfinished: " +
                                                    stored.error().localizedDescription);
        return;
    }
    const bool signedIn = services.user->loggedIn();
    if (signedIn && !stored.value()) {
        platform::Log::warning("QoxVPNService",
                               "Signed in without a token: an earlier sign-out did not finish; "
                               "signing out");
        signOutCleanUp(services);
    } else if (!signedIn && stored.value()) {
        platform::Log::warning("QoxVPNService",
                               "Signed out with secrets left by an unfinished sign-out or "
                               "sign-in; removing them");
        // The record already says signed out, so only secrets go. removeTokens() ends with the
        // token set: if the process stops before that, the tokens are still stored and the next
        // call takes this branch again.
        services.user->removeSecrets(/*keepLoginPassword=*/true);
        removeTokens(services);
    }
}

}  // namespace qox::app
