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

// What set a navigation off, as the view saw it.
enum class NavigationCause {
    PageLoad,    // the page's own loads: its address, reloads, redirects, history, forms, frames
    UserLink,    // a link followed right after the user's click or key press in the view
    ScriptLink,  // a link followed with no gesture of the user: the page's own script
};

// The one set of link rules of every web view: only web addresses are followed or leave the
// page (file:, mailto:, ssh: and custom schemes never reach the desktop's opener). The page's
// own loads (its address, blank pages, reloads, redirects) stay allowed for web, about: and
// data: addresses; a link followed with no address stays in the view. Only the user's own
// link leaves for the browser: the same link from the page's script is refused there, and
// stays in the view on pages whose links load in it.
NavigationDecision decideNavigation(WebPageKind kind, std::string_view url, NavigationCause cause);
// A link that asks for a new window: the user's own is decided as any link of the page (one
// that stays in the view loads there); a window the page's script opens by itself, or one with
// no address, is refused.
NavigationDecision decideNewWindow(WebPageKind kind, std::string_view url, bool userGesture);
// The address's scheme in lower case; "" when it has none.
std::string schemeOf(std::string_view url);
// The log line for a refused navigation: names the page and the scheme, never the address.
std::string refusedNavigationLine(WebPageKind kind, std::string_view url,
                                  NavigationCause cause = NavigationCause::UserLink,
                                  bool newWindow = false);
// The log line for an address the web engine refused the page by itself (a local file for a
// web page), whether a link, a window or a resource such as an image asked for it: the engine
// does not tell which. Names the page and the scheme, never the address.
std::string refusedByEngineLine(WebPageKind kind, std::string_view url);
// "faq", "help centre", "release notes", "sign-in", "add-on".
std::string_view pageName(WebPageKind kind);

}  // namespace qox::kit
