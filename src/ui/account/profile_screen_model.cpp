/*
 * Turns the stored user record and the reply to a profile request into observable values that a
 * page can bind to. appear() and accountChanged() both lead to loadProfile(), and the reply comes
 * back to showProfile() through a weak pointer, so a pending request does not keep the model
 * alive. The user name, the account kind and the password-manager flag come from local records,
 * the other account fields from the reply. The placeholder text also serves as state, since
 * showCopyUsername() compares the user name with it.
 */
#include "ui/account/profile_screen_model.h"

#include "account/switch_account_model.h"

namespace qox::ui::account {

using qox::account::ProfileModel;

namespace {

// The one member of a stored add-on the profile reads; entries of another shape count as
// having none.
struct StoredAddon {
    std::optional<std::string> slug;
    friend void from_json(const nlohmann::json& json, StoredAddon& addon) {
        // The order of the tests matters: operator[] on a const JSON object needs the key to
        // exist, and get() needs a string.
        if (json.is_object() && json.contains("slug") && json["slug"].is_string()) {
            addon.slug = json["slug"].get<std::string>();
        }
    }
};

}  // namespace

std::shared_ptr<ProfileScreenModel> ProfileScreenModel::create(Dependencies dependencies) {
    // The constructor is private, so make_shared cannot call it. Ownership by a shared_ptr is
    // required, because weak_from_this() gives an empty pointer without it and replies would be
    // dropped.
    return std::shared_ptr<ProfileScreenModel>(new ProfileScreenModel(std::move(dependencies)));
}

ProfileScreenModel::ProfileScreenModel(Dependencies dependencies)
    : deps_(std::move(dependencies)) {}

bool ProfileScreenModel::memberAreaHidden() const {
    // Without preferences the answer is false, which leaves the button visible.
    return deps_.preservedPreferences && deps_.preservedPreferences->userTestGroup() ==
                                             core::PreservedPreferences::TestGroup::GroupB;
}

void ProfileScreenModel::appear() {
    // Must come first: it also writes the placeholder into the three messages and false into
    // hideMemberAreaButton, and the lines below replace those values.
    resetToPlaceholders();
    for (auto* message : {&subscriptionStatusMessage, &expiryReason, &gracePeriodMessage}) {
        message->set(std::nullopt);
    }
    hideMemberAreaButton.set(memberAreaHidden());
    loadProfile();
}

void ProfileScreenModel::accountChanged() {
    hideMemberAreaButton.set(memberAreaHidden());
    loadProfile();
}

void ProfileScreenModel::resetToPlaceholders() {
    for (auto* text : {&email, &subscriptionType, &subscriptionStatus, &expiry, &billingCycle}) {
        text->set(kPlaceholder);
    }
    username.set(std::string(kPlaceholder));
    expired.set(false);
    loadingProfile.set(false);
    for (auto* flag : {&activeDedicatedAddons, &hideGetPortForwardingButton, &hideQoxVPNAddon,
                       &hideAddonsTableView, &shouldShowSwitchUserButton, &hideMemberAreaButton,
                       &showAddonsSection, &showUsernameCopiedLabel}) {
        flag->set(false);
    }
    // The note was hidden just above, so its pending timer has nothing left to do.
    usernameCopiedTimer_.cancel();
    vpnAccountCount.set(0);
    for (auto* message : {&expiryReason, &gracePeriodMessage, &subscriptionStatusMessage}) {
        message->set(std::string(kPlaceholder));
    }
    activeAddonsContent.set({});
}

void ProfileScreenModel::clearFields() {
    for (auto* text : {&email, &subscriptionType, &subscriptionStatus, &expiry, &billingCycle}) {
        text->set("");
    }
    // No value instead of an empty string: showCopyUsername() would take "" for a name that can be
    // copied.
    username.set(std::nullopt);
    for (auto* message : {&expiryReason, &gracePeriodMessage, &subscriptionStatusMessage}) {
        message->set(std::nullopt);
    }
}

void ProfileScreenModel::loadProfile() {
    if (!deps_.model || !deps_.preservedPreferences) return;
    const auto& user = deps_.model->user();
    const auto accounts = deps_.preservedPreferences->vpnAccounts<qox::account::VPNAccount>();
    // A user name or a single stored account is enough to send the request. With neither, the
    // placeholders are set here too, because accountChanged() arrives without having reset the
    // fields.
    if (user.vpnUsername().empty() && accounts.empty()) {
        resetToPlaceholders();
        return;
    }
    loadingProfile.set(true);
    vpnAccountCount.set(static_cast<int>(accounts.size()));
    std::weak_ptr<ProfileScreenModel> weak = weak_from_this();
    deps_.model->loadProfile([weak](Result<ProfileModel::Profile> result) {
        if (auto self = weak.lock()) self->showProfile(result);
    });
}

std::string ProfileScreenModel::capitalizedOrPlaceholder(const std::string& text) {
    return text.empty() ? kPlaceholder : qox::account::SwitchAccountModel::capitalized(text);
}

void ProfileScreenModel::showProfile(const Result<ProfileModel::Profile>& result) {
    loadingProfile.set(false);
    // A failed request only ends the loading state. The fields keep what they held, which after
    // appear() is the placeholders.
    if (!result.ok()) return;
    const auto& profile = result.value().body;
    email.set(profile.email.empty() ? kPlaceholder : profile.email);
    const std::string stored = deps_.model->user().vpnUsername();
    username.set(stored.empty() ? std::string(kPlaceholder) : stored);
    subscriptionType.set(capitalizedOrPlaceholder(profile.clientType));
    subscriptionStatus.set(capitalizedOrPlaceholder(profile.status));
    billingCycle.set(capitalizedOrPlaceholder(profile.billingCycle));
    // Tests the status as the reply wrote it, not the form prepared for display above.
    expired.set(profile.status == "expired");
    // The date as the reply wrote it: the screen shows it in the interface language.
    expiry.set(profile.expiryDate.empty() ? kPlaceholder : profile.expiryDate);
    // The account's active add-ons, so the table does not say "none" beside a paid add-on.
    activeAddonsContent.set(profile.activeAddons.value_or(std::vector<api::ActiveAddon>{}));
    // Reads the observable set on the line before, so the order matters. A reply without a list
    // counts as an empty one and hides the table.
    hideAddonsTableView.set(activeAddonsContent.get().empty());

    const auto& user = deps_.model->user();
    const bool b2c = deps_.preservedPreferences->isB2C();
    // Hidden unless the user has the password manager. For a B2C user, one stored add-on with
    // "qoxvpn" anywhere in its slug hides it again: "qoxvpn-extra" would do so, while outside B2C
    // the same slug is not looked at.
    bool hideAddon = true;
    if (user.passwordManager()) {
        hideAddon = false;
        if (b2c) {
            if (const auto addons = user.activeAddons<StoredAddon>()) {
                for (const auto& addon : *addons) {
                    if (addon.slug && addon.slug->find("qoxvpn") != std::string::npos) {
                        hideAddon = true;
                    }
                }
            }
        }
    }
    hideQoxVPNAddon.set(hideAddon);
    showAddonsSection.set(b2c);
}

void ProfileScreenModel::logout() {
    if (deps_.signOut) deps_.signOut();
}

void ProfileScreenModel::usernameCopied() {
    showUsernameCopiedLabel.set(true);
    // Without a scheduler the note stays until resetToPlaceholders() hides it.
    if (!deps_.timers) return;
    std::weak_ptr<ProfileScreenModel> weak = weak_from_this();
    // The handle is kept so that a reset can cancel the timer.
    usernameCopiedTimer_ = deps_.timers->scheduleOnce(kUsernameCopiedStay, [weak] {
        if (auto self = weak.lock()) self->showUsernameCopiedLabel.set(false);
    });
}

void ProfileScreenModel::openMemberArea() {
    if (deps_.openMemberArea) deps_.openMemberArea();
}

bool ProfileScreenModel::showCopyUsername() const {
    const auto name = username.get();
    return name.has_value() && *name != kPlaceholder;
}

}  // namespace qox::ui::account
