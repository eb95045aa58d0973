#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qox::core {

class CoreDataService;

// A user-facing description of a VPN connection error (entity "AppError"): what the alert shows
// and which action its button takes. Records live in the store's context and are shared: a
// lookup that finds a record returns the same object every time.
class AppError {
  public:
    static constexpr const char* kEntityName = "AppError";
    // The domain of the VPN SDK's errors, the only one looked up.
    static constexpr const char* kEngineDomain = "engine";
    // A record with this code stands for every code of its domain; its message holds one
    // integer placeholder for the code.
    static constexpr std::int64_t kAnyCode = -99999;
    static constexpr std::int64_t kGenericCode = 99999;
    static constexpr std::int64_t kWireGuardKillSwitchCode = 997;

    enum class AppErrorAction {
        Expired,
        Support,
        ShowProtocolScreen,
        ShowLocationScreen,
        Logout,
        ShowAdvanceScreen,
    };
    static std::string_view rawValue(AppErrorAction action);
    // Exact, case-sensitive match of a raw value; nothing for any other text.
    static std::optional<AppErrorAction> actionFromRawValue(std::string_view rawValue);

    std::optional<std::string> id;
    std::optional<std::string> domain;
    std::int64_t code = 0;
    std::optional<std::string> title;
    std::optional<std::string> message;
    std::optional<std::string> url;
    std::optional<std::string> action;  // raw value of an AppErrorAction
    std::optional<std::string> primaryCta;
    std::optional<std::string> secondaryCta;

    bool operator==(const AppError&) const = default;

    // The record to show for an SDK error code, never null. `generic` (no SDK error object)
    // gives a new generic record for the code 99999. Otherwise the "engine" record for the code,
    // or else the domain's catch-all record with the code put into its message, or else a new
    // generic record for the code. Records inserted but not yet saved are found too.
    static std::shared_ptr<AppError> lookup(CoreDataService& service, std::int64_t code,
                                            bool generic);
    static std::shared_ptr<AppError> lookup(std::int64_t code, bool generic);  // shared store

    // Inserts a new "Cannot Connect" record for the code into the context.
    static std::shared_ptr<AppError> genericError(CoreDataService& service, std::int64_t code);
    // The string key of a built-in record's message (generic or WireGuard), told by its text in
    // English as `english` gives it: those records keep English texts, to be translated when
    // shown. Nothing for a message of any other origin. The generic key takes the code.
    static std::optional<std::string> builtInMessageKey(
        const AppError& error, const std::function<std::string(const std::string&)>& english);
    static std::shared_ptr<AppError> genericError(std::int64_t code);
    // Inserts a new record for "WireGuard cannot be used while the kill switch is on".
    static std::shared_ptr<AppError> wireGuardKillSwitchError(CoreDataService& service);
    static std::shared_ptr<AppError> wireGuardKillSwitchError();

    // The message of a catch-all record with the code put in. Stored messages come from outside,
    // so the text is never handed to printf: the first integer placeholder (%d, %i, %u, %ld,
    // %lld, %qd, %zd, %@, also positional as %1$d) becomes the code in decimal; everything else,
    // "%%" and any other conversion included, stays as written.
    static std::string formatMessage(std::string_view format, std::int64_t code);
};

}  // namespace qox::core
