#pragma once

#include <string>
#include <string_view>

namespace qox::kit {

// The app's web pages. Every one of them decides its navigations by decideNavigation().
enum class WebPageKind {
    Faq,           // the page stays; links the user follows go to the browser
    HelpCentre,    // links the user follows load in the view
    ReleaseNotes,  // the page stays; links the user follows go to the browser
    SignIn,        // the sign-in flow's links load in the view
    Addon,         // the add-on page's links load in the view
};
enum class NavigationDecision { Allow, OpenInBrowser, Refuse };

// The one set of link rules of every web view: only web addresses are followed or leave the
// page (file:, mailto:, ssh: and custom schemes never reach the desktop's opener). The page's
// own loads (its address, blank pages, reloads, redirects) stay allowed for web, about: and
// data: addresses; a link followed with no address stays in the view.
NavigationDecision decideNavigation(WebPageKind kind, std::string_view url, bool userClicked);
// The address's scheme in lower case; "" when it has none.
std::string schemeOf(std::string_view url);
// The log line for a refused navigation: names the page and the scheme, never the address.
std::string refusedNavigationLine(WebPageKind kind, std::string_view url);
// "faq", "help centre", "release notes", "sign-in", "add-on".
std::string_view pageName(WebPageKind kind);

}  // namespace qox::kit
