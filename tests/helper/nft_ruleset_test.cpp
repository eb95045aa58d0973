#include "helper/nft_ruleset.h"
#include "platform/xpc/kill_switch_rules.h"

#include <gtest/gtest.h>

namespace qox::helper {
namespace {

TEST(NftRulesetTest, AcceptsOnlyOneBlockForOurTable) {
    EXPECT_TRUE(checkKillSwitchScript(platform::xpc::killSwitchRules("10.0.0.1", "tun0").value()));
    EXPECT_TRUE(checkKillSwitchScript("# ours\ntable inet qoxvpn { chain c { } } ;\n"));
    const std::vector<std::string> refused = {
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
