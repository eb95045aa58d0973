#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <variant>

namespace qox {

// An error value, in the shape callers across the application rely on: a domain such as
// "QoxVPNError" or "Network", a numeric code and the text shown to the user.
struct Error {
    std::string domain;
    long code = 0;
    std::string localizedDescription;
    nlohmann::json userInfo = nlohmann::json::object();

    bool operator==(const Error& other) const {
        return domain == other.domain && code == other.code &&
               localizedDescription == other.localizedDescription;
    }
};

// Holds either a value or an Error. No exceptions cross a library boundary.
template <typename T>
class Result {
  public:
    Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
    Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<T>(state_); }
    T& value() & { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    const Error& error() const { return std::get<Error>(state_); }

    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

  private:
    std::variant<T, Error> state_;
};

// Result of an operation that yields nothing but may fail.
struct Unit {
    bool operator==(const Unit&) const { return true; }
};
using Status = Result<Unit>;
inline Status success() {
    return Unit{};
}

}  // namespace qox
