#include "helper/nft_ruleset.h"
#include "platform/xpc/kill_switch_rules.h"

#include <gtest/gtest.h>

namespace qox::helper {
namespace {

TEST(NftRulesetTest, AcceptsOnlyOurKillSwitchForOneAddress) {
    EXPECT_TRUE(checkKillSwitchScript(platform::xpc::killSwitchRules("10.0.0.1", "tun0").value()));
    EXPECT_TRUE(checkKillSwitchScript(platform::xpc::killSwitchRules("2001:db8::1", "").value()));
    const std::string ours = platform::xpc::killSwitchRules("10.0.0.1", "").value();
    auto with = [&](const std::string& from, const std::string& to) {
        std::string changed = ours;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    const std::vector<std::string> refused = {
        // Our table, but more than the kill switch.
        "# ours\ntable inet qoxvpn { chain c { } } ;\n",
        with("policy drop", "policy accept"),
        with("hook output", "hook prerouting"),
        with("\t\tip daddr 10.0.0.1 accept\n",
             "\t\tip daddr 10.0.0.1 accept\n\t\tip daddr 0.0.0.0/0 accept\n"),
        with("ip daddr 10.0.0.1 accept", "ip daddr 10.0.0.1 dnat to 10.9.9.9"),
        with("}\n}\n", "}\n\tchain n {\n\t\ttype nat hook prerouting priority -100;\n\t}\n}\n"),
        ours + "table ip filter { }\n",
        "",
        "flush ruleset",
        "table ip filter { }",
        "table inet qoxvpn { }\nflush ruleset",
        "table inet qoxvpn { } table ip nat { }",
        "table inet qoxvpn { chain c { } ",
        "table inet qoxvpn { include \"/etc/passwd\" }",
        "table inet qoxvpn { comment \"}\" } delete table ip filter",
        std::string("table inet qoxvpn { }\0", 22),
    };
    for (const auto& script : refused) EXPECT_FALSE(checkKillSwitchScript(script)) << script;
}

}  // namespace
}  // namespace qox::helper
