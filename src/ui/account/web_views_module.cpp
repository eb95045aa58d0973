// The entry of the web-view module the app loads at first use of a web page.
#include "ui/account/web_sign_in.h"

extern "C" __attribute__((visibility("default"))) const qox::ui::account::WebViews*
qox_web_views() {
    qox::ui::account::registerSignInScheme();
    return &qox::ui::account::linkedWebViews();
}
