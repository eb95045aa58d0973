#pragma once

namespace qox::ui::account {

// The scheme of the sign-in's redirect, which the web views know (registerSignInScheme).
inline constexpr const char* kSignInScheme = "b2bqoxvpn";

}  // namespace qox::ui::account
