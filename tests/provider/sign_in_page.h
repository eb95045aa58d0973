#pragma once

#include "provider/account_api.h"
#include "verified_client.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace qox::provider::testing {

// The browser's part of a sign-in: opens the page at `url`, sends its form with the login and
// password and the page's hidden fields, and gives the redirect it answers ("" on failure).
inline std::string submitSignInPage(const ProviderServer& server, const std::string& url,
                                    const std::string& login, const std::string& password) {
    auto client = verifiedClient(server);
    auto page = client->Get(url.substr(url.find('/', url.find("://") + 3)));
    EXPECT_TRUE(page && page->status == 200);
    if (!page) {
        return {};
    }
    httplib::Params form{{"login", login}, {"password", password}};
    static const std::regex hidden(R"re(type="hidden" name="([a-z_]+)" value="([^"]*)")re");
    for (std::sregex_iterator it(page->body.begin(), page->body.end(), hidden), end; it != end;
         ++it) {
        form.emplace((*it)[1].str(), (*it)[2].str());
    }
    auto answer = client->Post("/realms/QoxVPN/protocol/openid-connect/auth", form);
    EXPECT_TRUE(answer && answer->status == 200);
    return answer ? signInCompleteAddress(answer->body) : std::string();
}

}  // namespace qox::provider::testing
