/*
 * Answers the notification list's display questions from type-erased values. Two helpers do the
 * unpacking and report an unexpected type as no value, which each public function then maps to its
 * own default.
 */
#include "ui/dashboard/notification_transformers.h"

#include "core/app_notification.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace qox::dashboard {

namespace {

constexpr std::array<std::pair<const char*, const char*>, 6> kIcons{{
    {"accounts", "NotificationAccounts"},
    {"billing", "NotificationBilling"},
    {"marketing", "NotificationMarketing"},
    {"feedback", "NotificationFeedback"},
    {"app", "NotificationApp"},
    {"on_boarding", "NotificationOnBoarding"},
}};

// The result points into the given any, so it must not outlive that value. Types have to match
// exactly: a const char* counts as no text.
const std::string* textOf(const std::any& value) {
    if (const auto* text = std::any_cast<std::string>(&value)) return text;
    if (const auto* optional = std::any_cast<std::optional<std::string>>(&value)) {
        return optional->has_value() ? &**optional : nullptr;
    }
    return nullptr;
}

// Nullopt means "not a list", as distinct from false for a list without entries.
std::optional<bool> listHasEntries(const std::any& value) {
    if (const auto* list = std::any_cast<std::vector<core::AppNotification>>(&value)) {
        return !list->empty();
    }
    return std::nullopt;
}

}  // namespace

std::string NotificationTransformers::iconName(const std::any& type) {
    if (const auto* text = textOf(type)) {
        for (const auto& [name, icon] : kIcons) {
            // The match is exact, so "Billing" falls through to the default icon.
            if (*text == name) return icon;
        }
    }
    return kDefaultIcon;
}

bool NotificationTransformers::empty(const std::any& list) {
    return listHasEntries(list).value_or(false);
}

// Not the plain opposite of empty: a value that is no list gives false in both.
bool NotificationTransformers::nonEmpty(const std::any& list) {
    const auto entries = listHasEntries(list);
    return entries.has_value() && !*entries;
}

bool NotificationTransformers::closeable(const std::any& text) {
    const auto* value = textOf(text);
    // Empty text is still a value here and gives false, unlike in ctaHidden.
    return !value || *value == "persistant";
}

bool NotificationTransformers::ctaHidden(const std::any& text) {
    const auto* value = textOf(text);
    return !value || value->empty();
}

}  // namespace qox::dashboard
