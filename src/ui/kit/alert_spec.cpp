/*
 * Builds, resolves and compares alert descriptions without touching widgets. A spec carries its
 * texts as localisation keys; they become words only when resolve looks them up and fills in the
 * arguments. Comparison works on the keys and arguments, so it gives the same result in every
 * language.
 */
#include "ui/kit/alert_spec.h"

namespace qox::kit {

AlertText AlertText::key(std::string key, std::vector<std::string> arguments) {
    return AlertText{std::move(key), false, std::move(arguments)};
}

AlertText AlertText::plain(std::string text) {
    return AlertText{std::move(text), true, {}};
}

std::string AlertText::resolve(const core::Localizer& localizer) const {
    // A literal text skips both the lookup and the filling, so a "%@" in it is shown as written.
    if (literal) return value;
    if (value.empty()) return {};
    return fillPlaceholders(localizer.string(value), arguments);
}

std::string fillPlaceholders(const std::string& format, const std::vector<std::string>& arguments) {
    static constexpr std::string_view kPlaceholder = "%@";
    std::string result;
    std::size_t next = 0;
    std::size_t position = 0;
    while (true) {
        const auto found = format.find(kPlaceholder, position);
        // Whichever runs out first ends the loop, and the rest is copied unchanged. "%@ of %@"
        // with the one argument "3" gives "3 of %@"; surplus arguments are ignored.
        if (found == std::string::npos || next >= arguments.size()) {
            result.append(format, position, std::string::npos);
            return result;
        }
        result.append(format, position, found - position);
        // The argument goes in as it is: it is never read as a format itself.
        result += arguments[next++];
        position = found + kPlaceholder.size();
    }
}

AlertSpec AlertSpec::make(const std::string& title, AlertText informative,
                          std::vector<std::string> buttons, AlertStyle style) {
    AlertSpec spec;
    spec.message = AlertText::key(title);
    spec.informative = std::move(informative);
    spec.style = style;
    spec.buttons = std::move(buttons);
    // No buttons or one gives 1000, since an empty list is shown as a single "ok"; two or three
    // give 1001.
    spec.decliningButton = spec.buttons.size() <= 1 ? kFirstButton : kSecondButton;
    return spec;
}

bool AlertSpec::sameKindAs(const AlertSpec& other) const {
    // A named alert never matches an unnamed one, whatever their texts.
    if (!sheetId.empty() || !other.sheetId.empty()) return sheetId == other.sheetId;
    // A view shows what the texts do not say (an address, a countdown): such alerts differ.
    if (accessory.has_value() || other.accessory.has_value()) return false;
    // Comparing the shown buttons makes an empty list equal to an explicit "ok".
    return message == other.message && informative == other.informative &&
           shownButtons() == other.shownButtons() && style == other.style;
}

std::vector<std::string> AlertSpec::shownButtons() const {
    if (buttons.empty()) return {"ok"};
    return buttons;
}

}  // namespace qox::kit
