#pragma once

#include "platform/error.h"
#include "platform/user_defaults.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qox::core {

// Decorates a web address before it is opened so the page learns the app's version, platform,
// campaign tags, appearance and interface language.
class AppQueryItems {
  public:
    static constexpr std::string_view kPreferredLanguageCodeKey =
        "AppPreference.preferredLanguageCode";

    // `versionWithBuild` from BundleConfiguration; `isDarkAppearance` asks the UI for the
    // current appearance at each call. The language is read from `defaults` at each call.
    AppQueryItems(std::string versionWithBuild, std::shared_ptr<platform::UserDefaults> defaults,
                  std::function<bool()> isDarkAppearance);

    // The address with seven items appended after its own ("version", "platform",
    // "utm_medium", "utm_source", "utm_campaign", "theme", "locale"). Items already present
    // keep their place and text, even when one has the same name. An address that does not
    // parse is an error.
    Result<std::string> appendingAppQueryItems(std::string_view url) const;

    // "dark" or "light".
    std::string themeName() const;

  private:
    std::string versionWithBuild_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::function<bool()> isDarkAppearance_;
};

}  // namespace qox::core
