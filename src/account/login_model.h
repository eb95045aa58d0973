#pragma once

#include "account/account_alerts.h"
#include "account/login_api_response.h"
#include "account/user_authentication.h"
#include "core/preserved_preferences.h"
#include "core/user.h"
#include "platform/observable.h"

#include <memory>
#include <optional>
#include <string>

namespace qox::account {

// What the login model needs of the sign-in screen.
class LoginModelDelegate {
  public:
    virtual ~LoginModelDelegate() = default;
    virtual void setRequestInProcess(bool value) = 0;
    virtual void setEnableAuthentication(bool value) = 0;
    virtual void hideActivityIndicator() = 0;
    virtual void showAccountSelection() = 0;
};

// The sign-in screen's model: finishes a successful sign-in (selects the login's VPN account,
// asks for the move to e-mail sign-in on code 1046) and drives the screen's busy state. Main
// thread only; completions hold it weakly.
class LoginModel : public std::enable_shared_from_this<LoginModel> {
  public:
    // The VPN-account sign-in reply and the sign-in methods it names.
    using LoginAPIResponseModel = account::LoginAPIResponseModel;
    using Method = LoginMethod;

    struct Dependencies {
        std::shared_ptr<core::PreservedPreferences> preference;
        std::shared_ptr<core::User> userPreference;
        std::shared_ptr<UserAuthentication> userAuthentication;
        std::shared_ptr<AccountAlerts> alerts;
    };

    // Loads the saved credentials.
    static std::shared_ptr<LoginModel> create(Dependencies dependencies);

    platform::Observable<bool> showPassword{false};
    platform::Observable<std::optional<std::string>> username;
    platform::Observable<std::optional<std::string>> password;

    void setDelegate(std::weak_ptr<LoginModelDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    void loadSavedCredentials();
    void handleAuthentication(const AuthenticationCase& outcome);
    void requestMigrationConsent(std::shared_ptr<core::User> user,
                                 std::shared_ptr<UserAuthentication> userAuthentication);

    UserAuthentication& userAuthentication() const { return *deps_.userAuthentication; }

  private:
    explicit LoginModel(Dependencies dependencies);

    void busy();
    void idle();
    void handleSelection(const SelectionResult& result);

    Dependencies deps_;
    std::weak_ptr<LoginModelDelegate> delegate_;
};

}  // namespace qox::account
