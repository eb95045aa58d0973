#pragma once

#include "platform/error.h"

#include <string>

namespace qox::helper {

// Accepts a rules file only when it is exactly the kill-switch table the client builds
// (platform::xpc::killSwitchRules) for one server address and optional tunnel interface:
// no other table, chain, hook, verdict or command. So loading it can never touch anybody
// else's rules, nor do more than the kill switch does.
qox::Status checkKillSwitchScript(const std::string& script);

// The nft script that replaces our table with the checked rules in one transaction (the first
// line makes the delete valid when the table does not exist yet).
std::string replaceTableScript(const std::string& checkedRules);
// The nft script that removes our table (and nothing else), whether or not it exists.
std::string removeTableScript();

}  // namespace qox::helper
