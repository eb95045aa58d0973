#pragma once

#include "ui/account/sign_in_scheme.h"
#include "ui/account/web_views.h"

#include <string>

namespace qox::ui::account {

// Makes the redirect's scheme ("b2bqoxvpn") known to the web views; it must come before the
// first of them is made. Once is enough; a scheme known already is left as it is.
void registerSignInScheme(const std::string& scheme = kSignInScheme);

// The web views of this build, for the module's entry and for programs that link them in.
const WebViews& linkedWebViews();

}  // namespace qox::ui::account
