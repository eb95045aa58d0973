#pragma once

#include <functional>
#include <string>

namespace qox::platform {

// Whether the desktop names a default web browser: `xdg-mime query default
// x-scheme-handler/https` answers a desktop file. No answer, no xdg-mime or one that hangs
// past `timeoutMs` counts as none.
bool hasDefaultWebBrowser(int timeoutMs = 2000, const std::string& program = "xdg-mime");
// The same question for any scheme ("mailto"): `x-scheme-handler/<scheme>`.
bool hasDefaultHandler(const std::string& scheme, int timeoutMs = 2000,
                       const std::string& program = "xdg-mime");
// The same question without holding the event loop: `answered` runs once, later, on this
// thread, with false after `timeoutMs` or when the query fails. A query still running when the
// application quits is ended and never answers.
void askDefaultWebBrowser(std::function<void(bool)> answered, int timeoutMs = 2000,
                          const std::string& program = "xdg-mime");

}  // namespace qox::platform
