#pragma once

#include "platform/error.h"

#include <optional>
#include <string>

namespace qox::account {

// The failures of the VPN-account flow. Only the password cases are produced here; the others
// belong to the VPN-account sign-in request's callers.
struct LoginError {
    enum class Kind {
        NotMigrated,
        UnableToFetchPassword,    // `error`: the request layer's error, with its code
        UnableToDecryptPassword,  // `message`: why the password did not decrypt
        ApiError,                 // `message`
        MultipleUsernames,
        NoUsername,
        InvalidCredentials,
    };
    static constexpr const char* kDomain = "LoginError";

    Kind kind = Kind::ApiError;
    std::optional<Error> error;
    std::string message;

    static LoginError unableToFetchPassword(Error error);
    static LoginError unableToDecryptPassword(std::string message);

    // The request's code for UnableToFetchPassword, otherwise the case's number.
    long code() const;
    // The request's error itself, or a "LoginError" error carrying the message.
    Error toError() const;
};

// The integer code of any error value the flow handles.
inline long code(const Error& error) {
    return error.code;
}

}  // namespace qox::account
