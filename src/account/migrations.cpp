// Token migration to the identity server and the move to e-mail sign-in.
#include "account/user_authentication.h"
#include "core/notification_bar_notice.h"

#include "core/account_event_emitters.h"

namespace qox::account {

namespace {

using Event = core::EventTracker::Event;
// Selects which stored access token migrateToken puts into its request.
constexpr const char* kAuthorizationScope = "dialer-api/authorization";

}  // namespace

// On success the new tokens are handed to the OAuth client before the completion runs, so the
// caller can rely on that order. The captured shared pointer keeps this object alive until the
// reply arrives, and a failed reply reaches the completion without touching the tokens.
void UserAuthentication::migrateToken(
    std::function<void(Result<MigrateTokenResponseModel>)> completion) {
    const nlohmann::json parameters = {
        {"uuid", deps_.user->uuid()},
        {"username", deps_.user->vpnUsername()},
        {"token", deps_.appPreference->apiAccessToken(kAuthorizationScope)}};
    deps_.networkingManager->post<MigrateTokenResponseModel>(
        api::Endpoint::MigrateToken, parameters, std::nullopt,
        [self = shared_from_this(),
         completion = std::move(completion)](Result<MigrateTokenResponseModel> result) {
            if (result) {
                self->adoptMigratedTokens(result.value().token, result.value().refreshToken);
            }
            completion(std::move(result));
        });
}

void UserAuthentication::adoptMigratedTokens(const std::string& token,
                                             const std::string& refreshToken) {
    auto client = deps_.auth->oauth();
    // Both tokens are set before authorise is called, because authorisation works from what the
    // client holds at that moment.
    client->setAccessToken(token);
    client->setRefreshToken(refreshToken);
    std::weak_ptr<UserAuthentication> weak = weak_from_this();
    deps_.auth->authorise([weak](Result<bool> result) {
        auto self = weak.lock();
        // Only a failure is tracked, and result.error() below is read only after success has been
        // ruled out. The weak pointer means a late answer does not prolong the service's life.
        if (result || !self) {
            return;
        }
        self->deps_.eventTracker->track(
            Event::appFailFetchUserDetails,
            nlohmann::json{{"reason", result.error().localizedDescription},
                           {"error_code", result.error().code},
                           {"method", "fa_already_logged_in"},
                           {"action", "refresh token"}});
    });
}

// An accepted request is only half of the work: the outcome is migrated only after the current
// account has also been selected again. The completion therefore gets its outcome either here, for
// a refused request, or from reselectCurrentAccount.
void UserAuthentication::migrateToEmail(EmailMigrationCompletion completion) {
    const nlohmann::json parameters = {{"uuid", deps_.user->uuid()}};
    deps_.networkingManager->post<MigrateToEmailResponseModel>(
        api::Endpoint::MigrateToEmail, parameters, std::nullopt,
        [self = shared_from_this(),
         completion = std::move(completion)](Result<MigrateToEmailResponseModel> result) {
            // 1422: the login already signs in with e-mail, which is what was asked for.
            if (!result && result.error().code != kAlreadyMigratedCode) {
                completion(
                    EmailMigrationOutcome{EmailMigrationOutcome::Kind::failed, result.error()});
                return;
            }
            // The result may still hold the already-migrated error at this point, so its value
            // must not be read here.
            self->reselectCurrentAccount(std::move(completion));
        });
}

// Turns the selection result into a migration outcome. Without a current account the completion
// runs before this method returns; otherwise it waits for selectAccount. A failed password request
// keeps its own error and code through toError(), while a failure without one arrives in the
// "LoginError" domain.
void UserAuthentication::reselectCurrentAccount(EmailMigrationCompletion completion) {
    auto account = currentAccount();
    if (!account) {
        completion(EmailMigrationOutcome{EmailMigrationOutcome::Kind::noMatchingAccount, {}});
        return;
    }
    selectAccount(*account, [completion = std::move(completion)](SelectionResult result) {
        if (result.ok()) {
            completion(EmailMigrationOutcome{EmailMigrationOutcome::Kind::migrated, {}});
        } else {
            completion(EmailMigrationOutcome{EmailMigrationOutcome::Kind::failed,
                                             result.failure->toError()});
        }
    });
}

void UserAuthentication::showMigrationCompleteNotice() {
    core::TopbarNotificationSummary summary;
    summary.title = "Migration Complete";
    summary.message = "You can use the app now. Check your email for further details";
    summary.closeable = true;
    // The tracked summary and the notice share the same title and message, so the event describes
    // what is posted.
    core::trackTopbarShown(*deps_.eventTracker, summary);
    core::NotificationBarNotice notice;
    notice.id = "MigrateToEmail";
    notice.title = summary.title;
    notice.message = summary.message;
    notice.closeable = true;
    notice.color = core::NotificationBarColor::Green;
    // std::any keeps the exact type, so an observer has to cast to core::NotificationBarNotice.
    center().post(kShowNotification, std::any(notice));
}

}  // namespace qox::account
