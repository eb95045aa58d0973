/*
 * Decides what the main screen does when it appears, when the login changes and when the engine
 * reports a state, acting through hooks and shared services. An unset function hook skips its
 * step. The e-mail migration check starts on each appearance and runs through callbacks: password
 * request, consent alert, then migrate(). The user's not-migrated flag keeps the result and
 * decides whether the next appearance asks again.
 */
#include "ui/dashboard/app_main_model.h"

#include "account/user_authentication.h"

namespace qox::dashboard {

std::optional<Tab> tabFromRawValue(long value) {
    // Checked as a long before the cast, with About as the upper bound: a tab numbered after it
    // would be refused.
    if (value < 0 || value > static_cast<long>(Tab::About)) return std::nullopt;
    return static_cast<Tab>(value);
}

std::optional<Tab> tabFromObject(const std::any& object) {
    // Only an exact Tab matches; a plain integer gives none. The value is still range-checked, as
    // an enum can hold a number without an enumerator.
    if (const auto* tab = std::any_cast<Tab>(&object))
        return tabFromRawValue(static_cast<long>(*tab));
    return std::nullopt;
}

AppMainModel::AppMainModel(DashboardServices services, Hooks hooks)
    : services_(std::move(services)), hooks_(std::move(hooks)) {}

std::optional<int> AppMainModel::preferencesSeguePage(const core::AppPreferences& preferences) {
    const bool ready = preferences.wgSystemExtensionStatus() == 1 &&
                       preferences.openVPNSystemExtensionStatus() == 1;
    return ready ? std::nullopt : std::optional(1);
}

void AppMainModel::viewDidAppear() {
    if (hooks_.makeStatusMenuIfNeeded) hooks_.makeStatusMenuIfNeeded();
    // Placed before the return below, so the migration check also runs without app preferences.
    checkEmailMigration();
    const auto& preferences = services_.context.appPreferences;
    if (!preferences || !hooks_.activateExtension) return;
    if (preferences->openVPNSystemExtensionStatus() != 1) {
        hooks_.activateExtension(hooks_.packetTunnelIdentifier);
    }
    if (preferences->wgSystemExtensionStatus() != 1) {
        hooks_.activateExtension(hooks_.wireguardPacketTunnelIdentifier);
    }
}

void AppMainModel::loginChanged(const std::any& object) {
    const auto* signedIn = std::any_cast<bool>(&object);
    if (!signedIn) return;
    if (!*signedIn) {
        if (hooks_.selectTab) hooks_.selectTab(Tab::Dashboard);
        if (hooks_.dropStatusMenu) hooks_.dropStatusMenu();
        return;
    }
    if (hooks_.makeStatusMenuIfNeeded) hooks_.makeStatusMenuIfNeeded();
    const auto& preferences = services_.context.preservedPreferences;
    // Only a first login goes on to the test group, which picks the landing tab and is tracked as
    // an event.
    if (!preferences || !preferences->firstLogin()) {
        if (hooks_.selectTab) hooks_.selectTab(Tab::Dashboard);
        return;
    }
    using Group = core::PreservedPreferences::TestGroup;
    const auto group = preferences->userTestGroup();
    if (hooks_.selectTab)
        hooks_.selectTab(group == Group::GroupA ? Tab::Dashboard : Tab::Locations);
    if (services_.context.eventTracker) {
        services_.context.eventTracker->track(
            core::EventTracker::Event::appTestActivationTime,
            nlohmann::json{{"user_type", core::PreservedPreferences::rawValue(group)}});
    }
}

void AppMainModel::catchUpWithSignIn() {
    const auto& user = services_.context.user;
    if (user && user->loggedIn()) loginChanged(std::any(true));
}

void AppMainModel::engineStateDidChanged(const std::any& object) {
    const auto event = services_.events.state(object);
    if (event && event->state == StateEvent::State::Connecting && hooks_.selectTab) {
        hooks_.selectTab(Tab::Dashboard);
    }
}

void AppMainModel::checkEmailMigration() {
    const auto& user = services_.context.user;
    if (!user || !user->isUserNotMigratedToEmail() || !hooks_.requestVPNPassword) return;
    const auto username = user->vpnUsername();
    const auto& preferences = services_.context.preservedPreferences;
    // An empty name alone does not stop the check: it goes on while stored VPN accounts exist.
    if (username.empty() && (!preferences || preferences->vpnAccounts<nlohmann::json>().empty()))
        return;
    // The answer may come after this model is gone. The captured user is updated regardless, but
    // members are touched only while alive still locks.
    std::weak_ptr<bool> alive = alive_;
    hooks_.requestVPNPassword(username, [this, alive, user](account::PasswordCheckOutcome outcome) {
        using Kind = account::PasswordCheckOutcome::Kind;
        if (outcome.kind == Kind::passwordReceived) {
            user->setIsUserNotMigratedToEmail(false);
            return;
        }
        const bool consent =
            outcome.kind == Kind::notMigratedToEmail ||
            (outcome.error &&
             outcome.error->code == account::UserAuthentication::kNotMigratedToEmailCode);
        if (!consent) {
            // Any other outcome keeps the flag set, so the next appearance checks again.
            user->setIsUserNotMigratedToEmail(true);
            return;
        }
        if (!alive.lock()) return;
        services_.alert()->showMigrateConsentFailed(
            kit::AppScreen::Dashboard, hooks_.authenticationTracker, [this, alive](bool signedOut) {
                if (!signedOut && alive.lock()) migrate();
            });
    });
}

void AppMainModel::migrate() {
    if (!hooks_.migrateToEmail) return;
    auto user = services_.context.user;
    auto notice = hooks_.showMigrationCompleteNotice;
    hooks_.migrateToEmail([user, notice](account::EmailMigrationOutcome outcome) {
        using Kind = account::EmailMigrationOutcome::Kind;
        // Only a failure keeps the flag set. The callback does not capture this, so the result is
        // stored even if the model is gone.
        user->setIsUserNotMigratedToEmail(outcome.kind == Kind::failed);
        if (outcome.kind == Kind::migrated && notice) notice();
    });
}

}  // namespace qox::dashboard
