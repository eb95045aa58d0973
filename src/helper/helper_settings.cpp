/*
 * Builds HelperSettings by starting from the defaults and applying arguments from left to right,
 * with a config file applied at the point where --config stands. For each key of the file the
 * numeric bounds and the boolean are tried first, then the paths. The first error ends parsing and
 * is returned in place of the settings, so a caller never sees them half applied.
 */
#include "helper/helper_settings.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>

namespace qox::helper {

namespace {

qox::Error settingsError(std::string text) {
    return qox::Error{"HelperSettings", 1, std::move(text), nlohmann::json::object()};
}

using Member = std::string HelperSettings::*;

const std::map<std::string, Member>& optionMembers() {
    // Static, so the iterators from separate calls, find() in one and end() in the next, belong to
    // the same map and may be compared.
    static const std::map<std::string, Member> members = {
        {"--listen", &HelperSettings::listenPath},
        {"--pfctl", &HelperSettings::pfctlPath},
        {"--grep", &HelperSettings::grepPath},
        {"--launchctl", &HelperSettings::launchctlPath},
        {"--anchor-dir", &HelperSettings::anchorDirectory},
    };
    return members;
}

const std::map<std::string, Member>& configMembers() {
    // Separate from the option names because the spellings differ: "anchorDirectory" here is
    // --anchor-dir on the command line.
    static const std::map<std::string, Member> members = {
        {"listen", &HelperSettings::listenPath},
        {"pfctl", &HelperSettings::pfctlPath},
        {"grep", &HelperSettings::grepPath},
        {"launchctl", &HelperSettings::launchctlPath},
        {"anchorDirectory", &HelperSettings::anchorDirectory},
    };
    return members;
}

// The numeric bounds; each is a positive integer in the config file.
qox::Status applyBound(const std::string& key, const nlohmann::json& value,
                       HelperSettings& settings, bool& known) {
    using Ms = std::chrono::milliseconds;
    const std::map<std::string, Ms HelperSettings::*> durations = {
        {"toolTimeoutMs", &HelperSettings::toolTimeout},
        {"turnTimeoutMs", &HelperSettings::turnTimeout},
        {"checkTimeoutMs", &HelperSettings::checkTimeout},
        {"idleTimeoutMs", &HelperSettings::idleTimeout},
        {"writeTimeoutMs", &HelperSettings::writeTimeout},
    };
    const std::map<std::string, std::size_t HelperSettings::*> counts = {
        {"maxConnections", &HelperSettings::maxConnections},
        {"maxConnectionsPerUid", &HelperSettings::maxConnectionsPerUid},
        {"maxChecksPerUid", &HelperSettings::maxChecksPerUid},
    };
    // Tells the caller whether the key was handled here. Success with known false means that the
    // key is no bound and still has to be looked up among the paths.
    known = true;
    if (key == "forcePidfdFallback") {
        if (!value.is_boolean()) return settingsError("\"" + key + "\" must be true or false");
        settings.forcePidfdFallback = value.get<bool>();
        return qox::success();
    }
    const bool isBound =
        durations.count(key) != 0 || counts.count(key) != 0 || key == "maxClientExecutableBytes";
    if (!isBound) {
        known = false;
        return qox::success();
    }
    // The JSON parser marks only whole numbers without a sign as unsigned, so 5000 passes while
    // -5, 1.5 and "5000" are refused, and 0 is caught by the second test.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() == 0) {
        return settingsError("\"" + key + "\" must be a positive integer");
    }
    const auto number = value.get<std::uint64_t>();
    if (auto d = durations.find(key); d != durations.end()) {
        settings.*(d->second) = Ms(static_cast<Ms::rep>(number));
    } else if (auto c = counts.find(key); c != counts.end()) {
        settings.*(c->second) = static_cast<std::size_t>(number);
    } else {
        // Only maxClientExecutableBytes gets this far, since isBound has turned away keys that are
        // in neither map. A new bound outside the maps needs its own branch, or it would overwrite
        // this one.
        settings.maxClientExecutableBytes = number;
    }
    return qox::success();
}

qox::Status checkPath(const std::string& name, const std::string& value) {
    // The empty test comes first because front() on an empty string is undefined. A NUL, which
    // JSON can carry as an escape, would cut the path short once it is passed on as a C string.
    // Whether the path exists is not looked at.
    if (value.empty() || value.front() != '/' || value.find('\0') != std::string::npos) {
        return settingsError(name + " must be an absolute path");
    }
    return qox::success();
}

qox::Status applyConfig(const std::string& path, HelperSettings& settings) {
    std::ifstream file(path);
    if (!file) return settingsError("cannot read config file " + path);
    std::stringstream text;
    text << file.rdbuf();
    // Without exceptions a syntax error yields a discarded value, tested below together with valid
    // JSON of another kind, such as an array.
    const auto config = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (config.is_discarded() || !config.is_object()) {
        return settingsError("config file " + path + " is not a JSON object");
    }
    for (const auto& [key, value] : config.items()) {
        bool bound = false;
        if (auto applied = applyBound(key, value, settings, bound); !applied) return applied;
        if (bound) continue;
        const auto member = configMembers().find(key);
        if (member == configMembers().end()) {
            return settingsError("unknown key \"" + key + "\" in " + path);
        }
        if (!value.is_string()) return settingsError("\"" + key + "\" must be a text");
        // Stored before it is checked, which is harmless because a failure discards the whole
        // settings object. An empty "listen" is refused too, so socket activation is chosen by
        // leaving the key out.
        settings.*(member->second) = value.get<std::string>();
        if (auto checked = checkPath(key, settings.*(member->second)); !checked) return checked;
    }
    return qox::success();
}

}  // namespace

qox::Result<HelperSettings> parseHelperArguments(const std::vector<std::string>& arguments) {
    HelperSettings settings;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (i + 1 >= arguments.size()) return settingsError(option + " needs a value");
        // Consumes the value, so the loop's own step lands on the next option. In "--pfctl --grep
        // /x" the word --grep is taken as the value and refused for not starting with a slash.
        const std::string& value = arguments[++i];
        if (auto checked = checkPath(option, value); !checked) return checked.error();
        if (option == "--config") {
            // Writes into the same settings object, so the file replaces what earlier options set
            // and leaves members it does not name alone.
            if (auto applied = applyConfig(value, settings); !applied) return applied.error();
            continue;
        }
        const auto member = optionMembers().find(option);
        if (member == optionMembers().end()) return settingsError("unknown option " + option);
        settings.*(member->second) = value;
    }
    // With no arguments these are the plain defaults, whose empty listenPath makes main take the
    // passed socket.
    return settings;
}

}  // namespace qox::helper
