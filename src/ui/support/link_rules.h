#pragma once

#include <string>
#include <string_view>

namespace qox::support {

// The support screens' two web views.
enum class WebPageKind {
    Faq,         // the page stays; links the user follows go to the browser
    HelpCentre,  // links the user follows load in the view
};
enum class NavigationDecision { Allow, OpenInBrowser, Refuse };

// Only web addresses leave the page: file:, mailto: and custom schemes never reach the desktop.
// The page's own loads (its address, blank pages, reloads, redirects) stay allowed for web,
// about: and data: addresses; a link followed with no address stays in the view.
NavigationDecision decideNavigation(WebPageKind kind, std::string_view url, bool userClicked);
// The address's scheme in lower case; "" when it has none.
std::string schemeOf(std::string_view url);

}  // namespace qox::support
