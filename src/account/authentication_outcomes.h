#pragma once

#include "account/login_error.h"
#include "platform/error.h"

#include <optional>

namespace qox::account {

// The outcome of the interactive sign-in.
struct AuthenticationCase {
    enum class Kind {
        UserInfoError,
        AuthError,
        NoSubscription,
        SingleSubscription,
        MultipleSubscription
    };
    Kind kind = Kind::UserInfoError;
    std::optional<Error> error;  // UserInfoError, AuthError
};

// The selection of a VPN account: the decrypted password, or why there is none.
struct SelectionResult {
    std::optional<std::string> password;
    std::optional<LoginError> failure;
    bool ok() const { return password.has_value(); }
};

// The VPN password request alone.
struct PasswordCheckOutcome {
    enum class Kind { passwordReceived, notMigratedToEmail, failed };
    Kind kind = Kind::failed;
    std::optional<Error> error;  // failed
};

// Migrate-to-email and the re-selection of the current account.
struct EmailMigrationOutcome {
    enum class Kind { migrated, noMatchingAccount, failed };
    Kind kind = Kind::failed;
    std::optional<Error> error;  // failed
};

// The launch-time account check.
struct AppLaunchCase {
    enum class Kind {
        UserInfoError,
        VpnPasswordError,
        MigrateToFAError,
        MigrateToEmailError,
        Authenticated,
        Payment,
        NotLoggedIn,
        InvalidUserDetails,
    };
    Kind kind = Kind::NotLoggedIn;
    std::optional<Error> error;            // UserInfoError, MigrateToFAError, MigrateToEmailError
    std::optional<LoginError> loginError;  // VpnPasswordError
};

}  // namespace qox::account
