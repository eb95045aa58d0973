#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qox::platform {

// Notifications between processes of the same user session ("killQoxVPNLauncher"). A post
// carries a name and an object string; anything on the session may post, so observers treat
// both as untrusted input. Without a session bus, posting and observing do nothing.
class DistributedNotificationCenter {
  public:
    using Callback = std::function<void(const std::string& name, const std::string& object)>;

    struct Token {
        std::uint64_t id = 0;
        bool isValid() const { return id != 0; }
    };

    virtual ~DistributedNotificationCenter() = default;
    virtual void post(const std::string& name, const std::string& object) = 0;
    // Observes posts named `name`, from this process and others.
    virtual Token addObserver(const std::string& name, Callback callback) = 0;
    virtual void removeObserver(Token token) = 0;
};

}  // namespace qox::platform
