#pragma once

#include "platform/notification_center.h"
#include "platform/observable.h"

#include <string>

namespace qox::kit {

// Turns each change of the effective appearance ("dark" or "light") into
// "ThemeDidChangeNotification" (object: the appearance). Posts once while it is made, before
// anyone can listen, then once per change.
class ThemeNotifier {
  public:
    static constexpr const char* kThemeDidChangeNotification = "ThemeDidChangeNotification";

    ThemeNotifier(platform::Observable<std::string>& appearance,
                  platform::NotificationCenter& center);

    const char* themeDidChangeNotification() const { return kThemeDidChangeNotification; }

  private:
    platform::NotificationCenter& center_;
    platform::Observable<std::string>::Subscription observation_;
};

}  // namespace qox::kit
