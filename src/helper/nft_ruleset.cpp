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
    int depth = 0;
    std::size_t i = 3;
    for (; i < t.size(); ++i) {
        if (t[i] == "include") return scriptError("rules may not include other files");
        if (t[i] == "{") ++depth;
        if (t[i] == "}" && --depth == 0) break;
    }
    if (depth != 0) return scriptError("rules have unbalanced braces");
    for (++i; i < t.size(); ++i) {
        if (t[i] != ";") return scriptError("rules may define nothing outside our table");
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
