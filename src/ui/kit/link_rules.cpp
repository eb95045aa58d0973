/*
 * Decides what a web page's navigation may do and words the log lines for refusals. Each decision
 * and each line starts from schemeOf, so an address with a malformed scheme counts as having none.
 * New windows pass their own checks first and then share the link rules. The functions keep no
 * state.
 */
#include "ui/kit/link_rules.h"

#include <algorithm>
#include <cctype>

namespace qox::kit {

std::string schemeOf(std::string_view url) {
    const auto colon = url.find(':');
    // A leading colon is turned away here too, because front() below needs at least one character.
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme(url.substr(0, colon));
    const bool valid =
        std::isalpha(static_cast<unsigned char>(scheme.front())) &&
        std::all_of(scheme.begin(), scheme.end(), [](char c) {
            // The cast keeps bytes above 127 from reaching isalnum as negative values, which is
            // undefined. A slash fails the test, so "page/a:b" has no scheme, while "localhost:80"
            // has the scheme "localhost".
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        });
    if (!valid) return {};
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

NavigationDecision decideNavigation(WebPageKind kind, std::string_view url, NavigationCause cause) {
    const std::string scheme = schemeOf(url);
    const bool web = scheme == "http" || scheme == "https";
    // Must come before the empty-address test: a page load with no address has no scheme and is
    // refused, whereas a link with none is allowed.
    if (cause == NavigationCause::PageLoad) {
        return web || scheme == "about" || scheme == "data" ? NavigationDecision::Allow
                                                            : NavigationDecision::Refuse;
    }
    if (url.empty()) return NavigationDecision::Allow;
    if (!web) return NavigationDecision::Refuse;
    switch (kind) {
        case WebPageKind::Faq:
        case WebPageKind::ReleaseNotes:
            // A page's script would otherwise start the desktop's browser at will.
            return cause == NavigationCause::UserLink ? NavigationDecision::OpenInBrowser
                                                      : NavigationDecision::Refuse;
        case WebPageKind::HelpCentre:
        case WebPageKind::SignIn:
        case WebPageKind::Addon:
            return NavigationDecision::Allow;
    }
    // Reached only by a kind outside the enumerators, which is refused rather than let through.
    return NavigationDecision::Refuse;
}

NavigationDecision decideNewWindow(WebPageKind kind, std::string_view url, bool userGesture) {
    // The empty address has to stop here, since decideNavigation would allow it.
    if (!userGesture || url.empty()) return NavigationDecision::Refuse;
    // The gesture is established by now, so the cause is UserLink: an https address gives
    // OpenInBrowser for Faq and Allow for SignIn.
    return decideNavigation(kind, url, NavigationCause::UserLink);
}

std::string_view pageName(WebPageKind kind) {
    switch (kind) {
        case WebPageKind::Faq:
            return "faq";
        case WebPageKind::HelpCentre:
            return "help centre";
        case WebPageKind::ReleaseNotes:
            return "release notes";
        case WebPageKind::SignIn:
            return "sign-in";
        case WebPageKind::Addon:
            return "add-on";
    }
    return "web";
}

std::string refusedNavigationLine(WebPageKind kind, std::string_view url, NavigationCause cause,
                                  bool newWindow) {
    const std::string scheme = schemeOf(url);
    const bool web = scheme == "http" || scheme == "https";
    // The scheme piece brings its own leading space, so the article before it has none: "The faq
    // page refused a link to a mailto: address".
    std::string line = "The " + std::string(pageName(kind)) + " page refused " +
                       (newWindow ? "a new window for a" : "a link to a") +
                       (scheme.empty() ? std::string(" scheme-less") : " " + scheme + ":") +
                       " address";
    // For a web address the scheme is not the reason for refusal, so the line names the missing
    // click instead.
    if (web && cause != NavigationCause::UserLink) {
        return line + " that the user did not click; only the user's clicks open pages";
    }
    return line + "; only web pages open";
}

std::string refusedByEngineLine(WebPageKind kind, std::string_view url) {
    const std::string scheme = schemeOf(url);
    return "The " + std::string(pageName(kind)) + " page refused to open or load a" +
           (scheme.empty() ? std::string(" scheme-less") : " " + scheme + ":") +
           " address; only web pages open";
}

}  // namespace qox::kit
