/*
 * Builds an Error from a localised message template and one argument.
 */
#include "core/configuration_error.h"

#include "core/localizer.h"

#include <nlohmann/json.hpp>

namespace qox::core {

Error configurationError(std::string_view domain, long code, const std::string& textKey,
                         std::string_view argument) {
    std::string text = localizedString(textKey);
    // Replaces the first "%1" only; a message without one stays as it is, and the argument is
    // still kept in the JSON.
    if (const auto at = text.find("%1"); at != std::string::npos) {
        text.replace(at, 2, argument);
    }
    return Error{std::string(domain), code, std::move(text),
                 nlohmann::json{{"argument", std::string(argument)}}};
}

}  // namespace qox::core
