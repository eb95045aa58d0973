#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qox::settings {

// A language's name in English ("Polish"), none for a code the locale data does not know.
std::optional<std::string> englishLanguageName(const std::string& code);
// The language's name for itself ("polski", "English").
std::optional<std::string> ownLanguageName(const std::string& code);
// The interface languages the application ships: its "<code>.lproj" folders, in name order.
std::vector<std::string> bundleLocalizations(const std::string& resourcePath);

}  // namespace qox::settings
