/*
 * Turns VPN error codes into the records an alert shows, reading and inserting them through a
 * CoreDataService's context. lookup() tries the stored records first and falls back to
 * genericError(); both put the code into the text with formatMessage(). builtInMessageKey() goes
 * the other way, rebuilding the built-in texts and comparing them to find the string key. The
 * overloads without a service dereference CoreDataService::shared() unchecked, so it must exist by
 * then.
 */
#include "core/app_error.h"

#include "core/core_data_service.h"

#include <array>
#include <utility>

namespace qox::core {
namespace {

// The built-in records' messages.
constexpr const char* kGenericMessage = "app.error.generic.message";
constexpr const char* kWireGuardMessage = "wireguard.error.iks.enabled.message";

// Serves both directions of the conversion. An enumerator without a row here gives an empty raw
// value, and changing a text makes records that already hold the old one match no action.
constexpr std::array<std::pair<AppError::AppErrorAction, std::string_view>, 6> kActions = {{
    {AppError::AppErrorAction::Expired, "expired"},
    {AppError::AppErrorAction::Support, "support"},
    {AppError::AppErrorAction::ShowProtocolScreen, "show-protocols-screen"},
    {AppError::AppErrorAction::ShowLocationScreen, "show-locations-screen"},
    {AppError::AppErrorAction::Logout, "logout"},
    {AppError::AppErrorAction::ShowAdvanceScreen, "show-advance-screen"},
}};

// Length of the integer placeholder at `text` (which starts after a '%'), or 0 when there is
// none: an optional "1$", an optional length (l, ll, q, z, j, t, h, hh) and d, i or u; or "@".
std::size_t placeholderLength(std::string_view text) {
    // Traced for "1$lld": the position prefix moves i to 2, "ll" moves it to 4, and the 'd' gives
    // a length of 5.
    std::size_t i = 0;
    if (text.substr(0, 2) == "1$") {
        i = 2;
    }
    if (i < text.size() && text[i] == '@') {
        return i + 1;
    }
    // Longer spellings come before their prefixes: if "l" were tried before "ll", "lld" would stop
    // at its second 'l' and be refused.
    for (std::string_view length : {"ll", "hh", "l", "q", "z", "j", "t", "h"}) {
        if (text.substr(i, length.size()) == length) {
            i += length.size();
            break;
        }
    }
    if (i < text.size() && (text[i] == 'd' || text[i] == 'i' || text[i] == 'u')) {
        return i + 1;
    }
    return 0;
}

}  // namespace

std::string_view AppError::rawValue(AppErrorAction action) {
    for (const auto& [value, text] : kActions) {
        if (value == action) {
            return text;
        }
    }
    return {};
}

std::optional<AppError::AppErrorAction> AppError::actionFromRawValue(std::string_view rawValue) {
    for (const auto& [value, text] : kActions) {
        if (text == rawValue) {
            return value;
        }
    }
    return std::nullopt;
}

std::string AppError::formatMessage(std::string_view format, std::int64_t code) {
    std::string result;
    // 20 characters hold the longest 64-bit decimal, sign included.
    result.reserve(format.size() + 20);
    bool substituted = false;
    std::size_t i = 0;
    while (i < format.size()) {
        // The bounds test copies a '%' at the very end as plain text and keeps the read of
        // format[i + 1] inside the view.
        if (format[i] != '%' || i + 1 >= format.size()) {
            result.push_back(format[i++]);
            continue;
        }
        if (format[i + 1] == '%') {
            // An escaped percent sign: copied as written, and never the start of a placeholder.
            result.append("%%");
            i += 2;
            continue;
        }
        // After the first substitution further placeholders are copied literally: "Error %ld of
        // %d" with 42 becomes "Error 42 of %d".
        const std::size_t length = substituted ? 0 : placeholderLength(format.substr(i + 1));
        if (length == 0) {
            result.push_back(format[i++]);
            continue;
        }
        result += std::to_string(code);
        substituted = true;
        i += 1 + length;
    }
    return result;
}

std::shared_ptr<AppError> AppError::lookup(CoreDataService& service, std::int64_t code,
                                           bool generic) {
    if (generic) {
        return genericError(service, kGenericCode);
    }
    // Asks for the exact code and the catch-all in one fetch. A failed fetch is treated like an
    // empty one, so the caller still gets a record.
    auto found = service.managedObjectContext().fetchAppErrors(kEngineDomain, {code, kAnyCode});
    if (!found || found.value().empty()) {
        return genericError(service, code);
    }
    // Sorted by code: an exact record wins over the catch-all whenever the code is above it.
    const auto& record = found.value().back();
    if (record->code != kAnyCode) {
        return record;
    }
    // The stored catch-all keeps its format; the caller gets a copy with the code put in.
    auto formatted = std::make_shared<AppError>(*record);
    if (formatted->message) {
        formatted->message = formatMessage(*formatted->message, code);
    }
    return formatted;
}

std::shared_ptr<AppError> AppError::lookup(std::int64_t code, bool generic) {
    return lookup(*CoreDataService::shared(), code, generic);
}

std::shared_ptr<AppError> AppError::genericError(CoreDataService& service, std::int64_t code) {
    auto record = service.managedObjectContext().insertAppError();
    record->code = code;
    record->title = service.localizedString("app.error.generic.title");
    record->message = formatMessage(service.localizedString(kGenericMessage), code);
    record->secondaryCta = "";
    // With this domain and code set, a later lookup() of the same code can find this record
    // instead of inserting another.
    record->domain = kEngineDomain;
    if (!service.supportPageUrl().empty()) {
        record->url = service.supportPageUrl();
    }
    return record;
}

std::optional<std::string> AppError::builtInMessageKey(
    const AppError& error, const std::function<std::string(const std::string&)>& english) {
    if (!error.message || !english) return std::nullopt;
    // The generic text contains the code, so it is rebuilt with error.code before comparing; a
    // record whose code was changed afterwards no longer matches. The WireGuard text has no code
    // and is compared as it is.
    if (*error.message == formatMessage(english(kGenericMessage), error.code)) {
        return kGenericMessage;
    }
    if (*error.message == english(kWireGuardMessage)) return kWireGuardMessage;
    return std::nullopt;
}

std::shared_ptr<AppError> AppError::genericError(std::int64_t code) {
    return genericError(*CoreDataService::shared(), code);
}

std::shared_ptr<AppError> AppError::wireGuardKillSwitchError(CoreDataService& service) {
    auto record = service.managedObjectContext().insertAppError();
    record->code = kWireGuardKillSwitchCode;
    record->title = service.localizedString("wireguard.error.iks.enabled.title");
    record->message = service.localizedString(kWireGuardMessage);
    // Stored as the raw text "show-advance-screen", which actionFromRawValue() turns back into the
    // enumerator.
    record->action = rawValue(AppErrorAction::ShowAdvanceScreen);
    record->domain = kEngineDomain;
    return record;
}

std::shared_ptr<AppError> AppError::wireGuardKillSwitchError() {
    return wireGuardKillSwitchError(*CoreDataService::shared());
}

}  // namespace qox::core
