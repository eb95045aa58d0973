// The support screens' entry of the web-view module the app loads at first use of a web page.
#include "ui/support/support_web_page.h"

extern "C" __attribute__((visibility("default"))) const qox::support::SupportWebViews*
qox_support_web_views() {
    static const qox::support::SupportWebViews views{&qox::support::makeSupportWebView};
    return &views;
}
