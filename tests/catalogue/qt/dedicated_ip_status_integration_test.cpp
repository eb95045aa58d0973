// The dedicated-IP status request of the country list model, end to end against the stand-in
// provider over HTTPS.
#include "catalogue/countries_model.h"
#include "catalogue_test_support.h"
#include "provider_api_fixture.h"

namespace qox::catalogue {
namespace {

class DedicatedIPStatusIntegrationTest : public api::testing::ProviderApiFixture {
  protected:
    // Turns the callback request into a blocking call. The callback writes to a local variable, so
    // the wait has to come before the return.
    Result<std::optional<bool>> ask(const std::string& ip) {
        // Only the networking, the preferences and the notification center are supplied; the
        // request has to work with every other dependency null.
        auto model =
            CountriesModel::create({networking_, nullptr, nullptr, stores_.preferences, nullptr,
                                    nullptr, nullptr, &stores_.stores.center, nullptr});
        std::optional<Result<std::optional<bool>>> answer;
        model->checkDedicatedIPStatus(
            ip, [&](Result<std::optional<bool>> result) { answer.emplace(std::move(result)); });
        EXPECT_TRUE(api::testing::waitFor([&] { return answer.has_value(); }));
        // If no answer came in time, the check above has already failed, and this error gives the
        // caller a Result it can still inspect.
        return answer.value_or(Result<std::optional<bool>>(Error{"test", -42, "no answer", {}}));
    }

    test::CatalogueFixture stores_;
};

TEST_F(DedicatedIPStatusIntegrationTest, AnswersForTheAccountsDedicatedIpAndRefusesOthers) {
    signIn();
    auto status = ask("203.0.113.42");
    ASSERT_TRUE(status.ok()) << status.error().localizedDescription;
    // An ok result holding false is an answer about the address, distinct from an ok result
    // holding nothing.
    EXPECT_EQ(status.value(), std::optional<bool>(false));
    const auto sent = requestsTo("/QoxVPN/status/dedicated/ip");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["query"]["vpn_username"], "alice");
    EXPECT_EQ(sent[0]["query"]["dedicated_ip"], "203.0.113.42");

    auto unknown = ask("198.51.100.7");
    // A refusal arrives as an error carrying the provider's text, not as a false status.
    ASSERT_FALSE(unknown.ok());
    EXPECT_NE(unknown.error().localizedDescription.find("Unknown dedicated IP"), std::string::npos)
        << unknown.error().localizedDescription;
}

}  // namespace
}  // namespace qox::catalogue
