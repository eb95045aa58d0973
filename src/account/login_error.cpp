/*
 * Builds the password failures of the VPN-account flow and reduces a failure to a code or a
 * general Error, where a held request error takes precedence.
 */
#include "account/login_error.h"

namespace qox::account {

LoginError LoginError::unableToFetchPassword(Error error) {
    LoginError out;
    out.kind = Kind::UnableToFetchPassword;
    out.error = std::move(error);
    return out;
}

LoginError LoginError::unableToDecryptPassword(std::string message) {
    LoginError out;
    out.kind = Kind::UnableToDecryptPassword;
    out.message = std::move(message);
    return out;
}

long LoginError::code() const {
    if (kind == Kind::UnableToFetchPassword && error) {
        return error->code;
    }
    // Kinds count from zero in declaration order, so UnableToDecryptPassword gives 2; reordering
    // them changes the codes.
    return static_cast<long>(kind);
}

Error LoginError::toError() const {
    if (error) {
        return *error;
    }
    return Error{kDomain, code(), message};
}

}  // namespace qox::account
