/*
 * Pins down how an endpoint becomes a URL and how the endpoint table maps paths, token scopes and
 * hosts. The URL tests go through a Networking built by the harness, since hosts and the client id
 * come from its dependencies. The table test calls free functions and needs no fixture.
 */
#include "api_harness.h"

namespace qox::api::testing {
namespace {

class EndpointUrlTest : public ApiHarness {};

TEST_F(EndpointUrlTest, BuildsEachBackEndsUrl) {
    // This id ends up as the last path segment of the refer-a-friend URL in the table below.
    userInfo_->clientIdValue = 1234;
    const struct {
        Endpoint endpoint;
        const char* url;
    } cases[] = {
        {Endpoint::Login, "https://api.test/QoxVPN/user/login/v3"},
        {Endpoint::authToken, "https://api.test/auth/token"},
        {Endpoint::UserInfo1, "https://api.test/QoxVPN/user/profile"},
        {Endpoint::VerifyReceipt, "https://receipt.test/verifyReceipt"},
        {Endpoint::DownloadUpdateBeta,
         "https://assets.test/QoxVPN/mac-2.0/packages/Beta/QoxVPN.pkg"},
        {Endpoint::DownloadRemoteConfig, "https://cdn.test/QoxVPN/mac-2.0/assets/v1/remoteconfig"},
        {Endpoint::ReferAFriend, "https://api.test/QoxVPN/refer-a-friend/1234"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(networking_->url(c.endpoint, std::nullopt), c.url) << name(c.endpoint);
    }
    // A zero id still produces a segment, "0", instead of shortening the path.
    userInfo_->clientIdValue = 0;
    EXPECT_EQ(networking_->url(Endpoint::ReferAFriend, std::nullopt),
              "https://api.test/QoxVPN/refer-a-friend/0");
}

TEST_F(EndpointUrlTest, QueryValuesAreEscapedAndNoItemsMeansNoQuery) {
    // The space, & and = inside the value become %20, %26 and %3D; unescaped, the value would
    // split into a second query item.
    EXPECT_EQ(networking_->url(Endpoint::Password, Networking::QueryItems{{"username", "a b&c=d"}}),
              "https://api.test/QoxVPN/vpn/account/password?username=a%20b%26c%3Dd");
    // An empty list behaves like no list: no trailing question mark.
    EXPECT_EQ(networking_->url(Endpoint::Password, Networking::QueryItems{}),
              "https://api.test/QoxVPN/vpn/account/password");
}

TEST(EndpointTable, PathsScopesAndHostsFollowTheCatalogue) {
    EXPECT_EQ(endpoint("/user/profile"), Endpoint::UserInfo1);
    // The lookup is exact, so a trailing slash is already an unknown path.
    EXPECT_EQ(endpoint("/user/profile/"), std::nullopt);
    EXPECT_EQ(endpoint(""), std::nullopt);
    // The empty text is a valid name for None, whereas an unknown name, here one differing only in
    // case, gives no scope at all.
    EXPECT_EQ(accessTokenScope(""), AccessTokenScope::None);
    EXPECT_EQ(accessTokenScope("dialer-api/User"), std::nullopt);
    EXPECT_EQ(accessTokenScope("dialer-api/payment"), AccessTokenScope::Payment);
    EXPECT_EQ(rawValue(AccessTokenScope::FAUser), "user");
    EXPECT_EQ(tokenScope(Endpoint::UserInfo), AccessTokenScope::FAUser);
    EXPECT_EQ(tokenScope(Endpoint::CheckUpdateMac), AccessTokenScope::Device);
    EXPECT_EQ(name(Endpoint::CheckUpdateiOS), "CheckUpdateiOS");
    // Common parameters go with exactly cases 0-31 and 37-41; every path round-trips.
    for (std::size_t i = 0; i < kEndpointCount; ++i) {
        const Endpoint e = allEndpoints()[i];
        // At the edges, 31 and 37 carry the parameters while 32 and 36 do not. Inserting an
        // endpoint in the middle of the table shifts these ranges.
        EXPECT_EQ(carriesCommonParameters(host(e)), i <= 31 || (i >= 37 && i <= 41)) << i;
        // This also proves the paths unique: with a shared path the lookup could return only one
        // of the two endpoints.
        EXPECT_EQ(endpoint(path(e)), e) << i;
    }
}

}  // namespace
}  // namespace qox::api::testing
