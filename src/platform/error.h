#pragma once

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qox {

// An error's details, a JSON object. Only the code that reads or writes them compiles the JSON
// library: copies share one object until a copy is written to, and the accessors are templates
// that need the full JSON type only where they are used.
class ErrorInfo {
  public:
    ErrorInfo() = default;
    template <typename Json>
    requires std::same_as<std::remove_cvref_t<Json>, nlohmann::json> ErrorInfo(
        Json&& value)  // NOLINT(google-explicit-constructor)
        : value_(std::make_shared<nlohmann::json>(std::forward<Json>(value))) {}

    // The details as a whole; an empty object when there are none.
    template <typename Json = nlohmann::json>
    const Json& json() const {
        static const Json empty = Json::object();
        const Json* value = get<Json>();
        return value ? *value : empty;
    }
    // The detail under `key`, null when there is none (or the details are not an object).
    template <typename Json = nlohmann::json>
    const Json* find(const std::string& key) const {
        const Json* value = get<Json>();
        if (!value || !value->is_object()) return nullptr;
        auto found = value->find(key);
        return found == value->end() ? nullptr : &*found;
    }
    // As nlohmann::json's own, so code written against the JSON type reads the same.
    template <typename Json = nlohmann::json>
    bool is_object() const {
        return json<Json>().is_object();
    }
    template <typename Json = nlohmann::json>
    bool contains(const std::string& key) const {
        return find<Json>(key) != nullptr;
    }
    // What find() returns for a missing key: `it != info.end()` works as with the JSON type.
    template <typename Json = nlohmann::json>
    const Json* end() const {
        return nullptr;
    }
    // The detail under `key` as a T, `fallback` when it is missing or of another type.
    template <typename T, typename Json = nlohmann::json>
    T value(const std::string& key, const T& fallback) const {
        const Json* found = find<Json>(key);
        if (!found) return fallback;
        try {
            return found->template get<T>();
        } catch (const std::exception&) {
            return fallback;
        }
    }
    template <typename Json = nlohmann::json>
    std::string value(const std::string& key, const char* fallback) const {
        return value<std::string, Json>(key, std::string(fallback));
    }

    // The detail under `key`, made when missing, as nlohmann::json's operator[].
    template <typename Json = nlohmann::json>
    Json& operator[](const std::string& key) {
        if (!value_) {
            value_ = std::make_shared<Json>(Json::object());
        } else if (value_.use_count() > 1) {
            value_ = std::make_shared<Json>(*get<Json>());
        }
        return (*get<Json>())[key];
    }

  private:
    template <typename Json>
    Json* get() const {
        return static_cast<Json*>(value_.get());
    }

    std::shared_ptr<nlohmann::json> value_;
};

// An error value, in the shape callers across the application rely on: a domain such as
// "QoxVPNError" or "Network", a numeric code and the text shown to the user.
struct Error {
    std::string domain;
    long code = 0;
    std::string localizedDescription;
    ErrorInfo userInfo = {};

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
