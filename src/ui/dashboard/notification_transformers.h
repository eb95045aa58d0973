#pragma once

#include <any>
#include <string>

namespace qox::dashboard {

// The notification list's conversions, as plain functions; the widgets register them under
// their class names. Inputs of another type count as no value.
struct NotificationTransformers {
    // "NotificationIconTransformer": the type's image name, "NotificationDefault" otherwise.
    static std::string iconName(const std::any& type);
    // "NotificationEmptyTransformer": true for a list with entries (it hides the empty note).
    static bool empty(const std::any& list);
    // "NotificationNonEmptyTransformer": true for an empty list.
    static bool nonEmpty(const std::any& list);
    // "NotificationCloseable": true for "persistant" or no text.
    static bool closeable(const std::any& text);
    // "NotificationCtaHidden": true for no text or the empty text.
    static bool ctaHidden(const std::any& text);

    static constexpr const char* kDefaultIcon = "NotificationDefault";
};

}  // namespace qox::dashboard
