#pragma once

#include <string>

namespace qox::provider {

// The look of the stand-in web pages: a readable column in the app's colours, light or dark as
// the address asks, so a page shown inside the app does not look broken.
inline std::string pageStyle(bool dark) {
    std::string style =
        "<meta name=\"viewport\" content=\"width=device-width\"><style>"
        "body { font-family: 'DejaVu Sans', sans-serif; margin: 0; padding: 24px;"
        " font-size: 14px; line-height: 1.4; }"
        "h1 { font-size: 22px; margin: 0 0 16px; }"
        "a { color: #1f6fe5; }"
        "form { display: flex; flex-direction: column; gap: 12px; max-width: 320px; }"
        "label { display: flex; flex-direction: column; gap: 4px; font-size: 13px; }"
        "input { font: inherit; padding: 8px 10px; border-radius: 6px;"
        " border: 1px solid #c5cad3; }"
        "button { font: inherit; font-weight: bold; padding: 9px; border: 0;"
        " border-radius: 6px; background: #3d8bfd; color: white; cursor: pointer; }"
        "[role=alert] { color: #e5484d; margin: 0 0 12px; }";
    style += dark ? "body { background: #1f2128; color: #e8eaed; } a { color: #8ab4ff; }"
                    "input { background: #2a2d35; color: #e8eaed; border-color: #3a3e48; }"
                  : "body { background: white; color: #1f2128; }";
    return style + "</style>";
}

}  // namespace qox::provider
