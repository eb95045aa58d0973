/*
 * Parses an address, appends what the page should know about the app in a fixed order, and returns
 * the rebuilt text. Language and theme are looked up during the call, so a changed setting shows
 * in the next address.
 */
#include "core/app_query_items.h"

#include "core/url_components.h"

namespace qox::core {

AppQueryItems::AppQueryItems(std::string versionWithBuild,
                             std::shared_ptr<platform::UserDefaults> defaults,
                             std::function<bool()> isDarkAppearance)
    : versionWithBuild_(std::move(versionWithBuild)),
      defaults_(std::move(defaults)),
      isDarkAppearance_(std::move(isDarkAppearance)) {}

Result<std::string> AppQueryItems::appendingAppQueryItems(std::string_view url) const {
    auto parsed = UrlComponents::parse(url);
    if (!parsed) {
        // An unparsable address returns here, before the defaults or the appearance callback are
        // consulted.
        return parsed.error();
    }
    UrlComponents components = std::move(parsed).value();
    // Only an absent language means "en"; an empty stored text is sent empty.
    const std::string locale =
        defaults_->stringForKey(std::string(kPreferredLanguageCodeKey)).value_or("en");
    components.appendQueryItem("version", versionWithBuild_);
    components.appendQueryItem("platform", "mac");
    components.appendQueryItem("utm_medium", "apps");
    components.appendQueryItem("utm_source", "mac");
    // The same text as "version", so a build can be told apart by campaign as well.
    components.appendQueryItem("utm_campaign", versionWithBuild_);
    components.appendQueryItem("theme", themeName());
    components.appendQueryItem("locale", locale);
    return components.string();
}

std::string AppQueryItems::themeName() const {
    // Calling an empty std::function throws, so emptiness is tested first; without a callback the
    // theme is "light".
    return isDarkAppearance_ && isDarkAppearance_() ? "dark" : "light";
}

}  // namespace qox::core
