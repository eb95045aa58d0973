#pragma once

#include "platform/error.h"

#include <string>
#include <string_view>

namespace qox::core {

// An Error whose text is the localised message under `textKey` with "%1" replaced by
// `argument`. The argument is inserted as plain text: nothing in it is interpreted.
Error configurationError(std::string_view domain, long code, const std::string& textKey,
                         std::string_view argument);

}  // namespace qox::core
