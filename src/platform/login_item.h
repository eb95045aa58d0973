#pragma once

#include "platform/error.h"

#include <string>
#include <string_view>
#include <vector>

namespace qox::platform {

// Starts a program when the user logs in.
class LoginItem {
  public:
    virtual ~LoginItem() = default;
    virtual Status enable(const std::string& identifier) = 0;
    virtual Status disable(const std::string& identifier) = 0;
    virtual bool isEnabled(const std::string& identifier) const = 0;
};

// XDG autostart: "$XDG_CONFIG_HOME/autostart/<identifier>.desktop", written atomically
// (temporary file + rename) so a crash never leaves a half-written entry. Every entry runs
// `command` (program and arguments, quoted for the Exec key).
class XdgLoginItem : public LoginItem {
  public:
    static constexpr std::string_view kErrorDomain = "LoginItem";

    // `configHome` empty means $XDG_CONFIG_HOME (read at each call). `name` is what the
    // desktop's list of start-up programs shows; empty, the identifier.
    explicit XdgLoginItem(std::vector<std::string> command, std::string configHome = {},
                          std::string name = {});

    // Errors: an identifier that is not a plain file name, an empty command, a write failure.
    Status enable(const std::string& identifier) override;
    // Removing an entry that does not exist succeeds.
    Status disable(const std::string& identifier) override;
    // The entry exists and is not switched off by "Hidden=true" or
    // "X-GNOME-Autostart-enabled=false".
    bool isEnabled(const std::string& identifier) const override;

    std::string entryPath(const std::string& identifier) const;

  private:
    std::vector<std::string> command_;
    std::string configHome_;
    std::string name_;
};

}  // namespace qox::platform
