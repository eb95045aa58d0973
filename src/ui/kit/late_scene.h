#pragma once

namespace qox::kit {

// A screen that may be built after a sign-in it follows has been announced (a signed-out start
// builds the dashboard only once someone signs in): whoever builds it late says so, and it
// catches up from the current state instead of the notice it missed.
class LateScene {
  public:
    virtual ~LateScene() = default;
    virtual void builtAfterSignIn() = 0;
};

}  // namespace qox::kit
