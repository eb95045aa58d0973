#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qox::settings {

// A small sheet with an optional title, a message and one or two buttons; the texts are
// final (the presenter localises them). An action runs after the sheet has closed.
struct ProtocolAlertConfig {
    std::optional<std::string> alertTitle;
    std::string alertMessage;
    std::string primaryButtonCTA;
    std::optional<std::string> secondaryButtonCTA;
    std::function<void()> primaryButtonAction;
    std::function<void()> secondaryButtonAction;

    // The height beyond the texts: room for the title's spacing, or less without one.
    int verticalAllowance() const { return alertTitle ? 70 : 50; }
};

}  // namespace qox::settings
