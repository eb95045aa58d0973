#pragma once

#include "api/networking.h"
#include "core/user.h"

#include <functional>
#include <memory>

namespace qox::account {

// Ends the session that holds the account's dedicated IP elsewhere.
class KillDedicatedSessionModel {
  public:
    KillDedicatedSessionModel(std::shared_ptr<api::Networking> networkingManager,
                              std::shared_ptr<core::User> user);

    // Success (true) once the reply decodes, whatever its header says; otherwise the error.
    void killSession(std::function<void(Result<bool>)> completion);

  private:
    std::shared_ptr<api::Networking> networkingManager_;
    std::shared_ptr<core::User> user_;
};

}  // namespace qox::account
