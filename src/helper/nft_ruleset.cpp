#include "helper/nft_ruleset.h"

#include "platform/xpc/kill_switch_rules.h"

#include <vector>

namespace qox::helper {

namespace {

qox::Error scriptError(std::string text) {
    return qox::Error{"NftRuleset", 1, std::move(text), {}};
}

std::string tableHeader() {
    return "table " + std::string(platform::xpc::kKillSwitchTableFamily) + " " +
           std::string(platform::xpc::kKillSwitchTableName);
}

// Splits into words, quoted strings and the punctuation that shapes blocks; drops comments.
qox::Result<std::vector<std::string>> tokens(const std::string& script) {
    std::vector<std::string> out;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) out.push_back(std::move(word));
        word.clear();
    };
    for (std::size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (c == '\0') return scriptError("rules hold a NUL byte");
        if (c == '#') {
            flush();
            while (i < script.size() && script[i] != '\n') ++i;
        } else if (c == '"') {
            flush();
            const std::size_t end = script.find('"', i + 1);
            if (end == std::string::npos) return scriptError("unterminated string in rules");
            out.push_back(script.substr(i, end - i + 1));
            i = end;
        } else if (c == '{' || c == '}' || c == ';' || c == '\n') {
            flush();
            if (c != '\n') out.emplace_back(1, c);
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\\') {
            flush();
        } else {
            word.push_back(c);
        }
    }
    flush();
    return out;
}

}  // namespace

qox::Status checkKillSwitchScript(const std::string& script) {
    auto words = tokens(script);
    if (!words) return words.error();
    const auto& t = words.value();
    if (t.size() < 5 || t[0] != "table" || t[1] != platform::xpc::kKillSwitchTableFamily ||
        t[2] != platform::xpc::kKillSwitchTableName || t[3] != "{") {
        return scriptError("rules must start with \"" + tableHeader() + " {\"");
    }
    // Whoever drives the helper may at most turn the kill switch on for one server address
    // and tunnel interface: the rules must be exactly the ones the client builds for those,
    // so no other chain, hook, verdict or address can be slipped in.
    std::string address;
    std::string tunnel;
    for (std::size_t i = 0; i + 2 < t.size(); ++i) {
        if ((t[i] == "ip" || t[i] == "ip6") && t[i + 1] == "daddr" && address.empty()) {
            address = t[i + 2];
        }
        if (t[i] == "oifname" && t[i + 1] != "\"lo\"" && tunnel.empty() && t[i + 1].size() > 2) {
            tunnel = t[i + 1].substr(1, t[i + 1].size() - 2);
        }
    }
    auto expected = platform::xpc::killSwitchRules(address, tunnel);
    if (!expected || expected.value() != script) {
        return scriptError("rules are not our kill switch for one server address");
    }
    return qox::success();
}

std::string replaceTableScript(const std::string& checkedRules) {
    return tableHeader() + "\ndelete " + tableHeader() + "\n" + checkedRules + "\n";
}

std::string removeTableScript() {
    return tableHeader() + "\ndelete " + tableHeader() + "\n";
}

}  // namespace qox::helper
