#pragma once

#include "account/profile_model.h"
#include "core/preserved_preferences.h"
#include "platform/observable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qox::ui::account {

// The profile tab's state: the account's fields from a fresh profile request at every
// appearance, the flags of the add-on section and the member-area button, and the sign-out.
class ProfileScreenModel : public std::enable_shared_from_this<ProfileScreenModel> {
  public:
    static constexpr const char* kPlaceholder = "---";

    struct Dependencies {
        std::shared_ptr<qox::account::ProfileModel> model;
        std::shared_ptr<core::PreservedPreferences> preservedPreferences;
        // The application's sign-out service.
        std::function<void()> signOut;
    };

    static std::shared_ptr<ProfileScreenModel> create(Dependencies dependencies);

    platform::Observable<std::string> email{kPlaceholder};
    platform::Observable<std::optional<std::string>> username{std::string(kPlaceholder)};
    platform::Observable<std::string> subscriptionType{kPlaceholder};
    platform::Observable<std::string> subscriptionStatus{kPlaceholder};
    platform::Observable<std::string> expiry{kPlaceholder};
    platform::Observable<std::string> billingCycle{kPlaceholder};
    platform::Observable<bool> expired{false};
    platform::Observable<bool> loadingProfile{false};
    platform::Observable<bool> hideQoxVPNAddon{false};
    platform::Observable<bool> showAddonsSection{false};
    platform::Observable<bool> hideMemberAreaButton{false};
    platform::Observable<int> vpnAccountCount{0};

    // Every appearance: placeholders, then a fresh request.
    void appear();
    // A change of VPN account: a fresh request without the placeholders.
    void accountChanged();
    // A change of the sign-in state empties the texts.
    void clearFields();
    void resetToPlaceholders();
    void loadProfile();
    void showProfile(const Result<qox::account::ProfileModel::Profile>& result);
    // The logout button signs out (it does not quit the application).
    void logout();

    bool showCopyUsername() const;
    // "yyyy-MM-dd" as "dd MMM yyyy" in the current locale; anything else as it came.
    static std::string formatExpiryDate(const std::string& text);
    static std::string capitalizedOrPlaceholder(const std::string& text);

  private:
    explicit ProfileScreenModel(Dependencies dependencies);
    bool memberAreaHidden() const;

    Dependencies deps_;
};

}  // namespace qox::ui::account
