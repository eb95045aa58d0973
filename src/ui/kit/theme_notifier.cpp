/*
 * Posts the current appearance at construction, then forwards each value the observable reports;
 * the center is held by reference and must outlive the notifier.
 */
#include "ui/kit/theme_notifier.h"

namespace qox::kit {

ThemeNotifier::ThemeNotifier(platform::Observable<std::string>& appearance,
                             platform::NotificationCenter& center)
    : center_(center) {
    center_.post(kThemeDidChangeNotification, std::any(appearance.get()));
    observation_ = appearance.observe([this](const std::string& value) {
        center_.post(kThemeDidChangeNotification, std::any(value));
    });
}

}  // namespace qox::kit
