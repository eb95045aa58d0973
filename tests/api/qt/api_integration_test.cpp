// The request layer end to end: sign-in code exchange, profile, token refresh, errors and the
// package download against the stand-in provider over HTTPS.
#include "provider_api_fixture.h"

#include <fstream>

namespace qox::api {
namespace {

using namespace testing;
using Profile = HttpResponseModel<ProfileResponseModel>;

class ApiIntegrationTest : public ProviderApiFixture {};

TEST_F(ApiIntegrationTest, SignedInProfileCarriesTheCommonParametersAndHeaders) {
    signIn();
    auto profile = get<Profile>(Endpoint::UserInfo1);
    ASSERT_TRUE(profile.ok()) << profile.error().localizedDescription;
    EXPECT_EQ(profile.value().body.email, provider::AccountState::kDemoLogin);
    EXPECT_TRUE(profile.value().body.dedicatedIPDetail);

    const auto sent = requestsTo("/QoxVPN/user/profile");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["query"]["device_type"], "mac");
    EXPECT_EQ(sent[0]["query"]["release_type"], "beta");
    EXPECT_EQ(sent[0]["query"]["locale"], "en");
    // The exact count catches an added or dropped parameter, including the ones not compared by
    // value here.
    EXPECT_EQ(sent[0]["query"].size(), 6u);
    EXPECT_EQ(headerOf(sent[0], "Authorization"), "Bearer " + tokens_->accessToken());
    // An absent header becomes an empty string and fails the length check instead of throwing.
    EXPECT_EQ(headerOf(sent[0], "Token").value_or("").size(), 32u);
    const auto exchange = requestsTo("/auth/token");
    ASSERT_EQ(exchange.size(), 1u);
    // The exchange is what obtains the access token, so there is none to send yet.
    EXPECT_FALSE(headerOf(exchange[0], "Authorization"));
    // The exchange carries the common parameters in its JSON body, not in the query as the profile
    // request does.
    EXPECT_EQ(json::parse(exchange[0]["body"].get<std::string>())["device_type"], "mac");

    auto update = get<HttpResponseModel<AuthToken>>(Endpoint::CheckUpdateMac);
    ASSERT_TRUE(update.ok()) << update.error().localizedDescription;
    // This endpoint has the device scope, so no bearer token goes out even though the user is
    // signed in.
    EXPECT_FALSE(headerOf(requestsTo("/QoxVPN/app/latest/version/mac").at(0), "Authorization"));
    ASSERT_FALSE(events_->events().empty());
    // Events record the endpoint's own path, without the "/QoxVPN" prefix seen in the request to
    // the server.
    EXPECT_EQ(events_->events().back().path, "/app/latest/version/mac");
}

TEST_F(ApiIntegrationTest, AnExpiredTokenIsRefreshedAndTheRequestSentOnceMore) {
    signIn();
    const std::string before = tokens_->accessToken();
    // Moves time past the access token's lifetime, so the server refuses the token the client
    // still holds.
    advance(601s);
    auto profile = get<Profile>(Endpoint::UserInfo1);
    ASSERT_TRUE(profile.ok()) << profile.error().localizedDescription;
    EXPECT_EQ(requestsTo("/refresh/token").size(), 1u);
    // The refused request and its repeat after the refresh; the caller sees only the second
    // outcome.
    EXPECT_EQ(requestsTo("/QoxVPN/user/profile").size(), 2u);
    EXPECT_NE(tokens_->accessToken(), before);
    // The refreshed token must also reach the app's keychain, under the bare prefix with no scope
    // after it, or the two copies would drift apart.
    auto kept = appKeychain_->getString("PRODUCTION_API_");
    ASSERT_TRUE(kept.ok() && kept.value());
    EXPECT_EQ(*kept.value(), tokens_->accessToken());
}

TEST_F(ApiIntegrationTest, RequestsRefusedTogetherShareOneRefreshAndAllSucceed) {
    signIn();
    advance(601s);
    constexpr int kRequests = 5;
    // Sized up front, so each completion can write to its own slot by index whatever order they
    // arrive in.
    std::vector<std::optional<Result<Profile>>> results(kRequests);
    for (int i = 0; i < kRequests; ++i) {
        // The requests go out before the test waits for any reply, so they start with the same
        // expired token.
        networking_->get<Profile>(Endpoint::UserInfo1, std::nullopt, std::nullopt,
                                  [&results, i](Result<Profile> r) { results[i] = std::move(r); });
    }
    // ASSERT is needed here: the loop below dereferences each slot, and one still empty would be
    // undefined behaviour.
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(results.begin(), results.end(), [](auto& r) { return r.has_value(); });
    }));
    for (const auto& result : results) {
        EXPECT_TRUE(result->ok()) << result->error().localizedDescription;
    }
    // A refresh per refused request would give five here.
    EXPECT_EQ(requestsTo("/refresh/token").size(), 1u);
}

TEST_F(ApiIntegrationTest, ServerFailuresReachTheCallerWithTheirTexts) {
    signIn();
    struct Case {
        const char* label;
        provider::Fault fault;
        long code;
        std::string text;
    };
    // Builds a fault that hits the port-forwarding path once, then lets the case change the one
    // property it is about.
    auto fault = [](auto change) {
        provider::Fault f;
        f.path = "/QoxVPN/user/portforwarding/v3";
        f.times = 1;
        change(f);
        return f;
    };
    // Left open at the bracket so that a case can append its code: the decoding cases end in
    // "(4864)".
    const std::string wrong = "Something went wrong. Please try again later or contact support. (";
    // When the server supplies a message, it reaches the caller unchanged with the envelope code
    // or HTTP status. A body that cannot be decoded gets the general text and the decoding code.
    // In the last case the five-second delay outlasts the client's time limit, so the transport's
    // error code is reported.
    const Case cases[] = {
        {"envelope code", fault([](auto& f) { f.envelopeCode = 1046; }), 1046, "Injected failure"},
        {"service unavailable", fault([](auto& f) { f.httpStatus = 503; }), 503,
         "Injected failure"},
        {"malformed body", fault([](auto& f) { f.body = provider::Fault::Body::Malformed; }),
         kDecodingErrorCode, wrong + "4864)"},
        {"empty body", fault([](auto& f) { f.body = provider::Fault::Body::Empty; }),
         kDecodingErrorCode, wrong + "4864)"},
        {"time-out", fault([](auto& f) { f.delay = 5s; }), -1001,
         "We were unable to complete your request. Please try again. (-1001)"},
    };
    for (const auto& c : cases) {
        server_->faults().set(c.fault);
        auto result = get<SupportAPIResponseModel>(Endpoint::PortForwarding);
        ASSERT_FALSE(result.ok()) << c.label;
        EXPECT_EQ(result.error().domain, "QoxVPNError") << c.label;
        EXPECT_EQ(result.error().code, c.code) << c.label;
        EXPECT_EQ(result.error().localizedDescription, c.text) << c.label;
        // Drops the fault before the next case, so that one left unused cannot affect a later
        // request.
        server_->faults().clear();
    }
    auto missing = get<SupportAPIResponseModel>(Endpoint::Profile);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, 404);
    // None of these failures, the 404 included, may be mistaken for an expired token and start a
    // refresh.
    EXPECT_EQ(requestsTo("/refresh/token").size(), 0u);
}

TEST_F(ApiIntegrationTest, PackageDownloadReportsProgressAndKeepsAHostileNameInsideTheFolder) {
    auto update = state_->update();
    // The server offers a name that climbs two folders up. Only its last part, "escaped.pkg", may
    // be used, and the file must still land in the support folder.
    update.packageFileName = "../../escaped.pkg";
    update.packageSize = 512 * 1024;
    state_->setUpdate(update);
    std::vector<double> fractions;
    std::optional<Result<std::string>> done;
    const std::string id = networking_->download(
        Endpoint::DownloadUpdate,
        [&](const DownloadProgress& p, double) { fractions.push_back(p.fractionCompleted); },
        [&](Result<std::string> r) { done.emplace(std::move(r)); });
    EXPECT_FALSE(id.empty());
    // The completion may take several turns of the loop, so the captured locals must stay alive
    // until it has run.
    ASSERT_TRUE(waitFor([&] { return done.has_value(); }));
    ASSERT_TRUE(done->ok()) << done->error().localizedDescription;
    const fs::path file = done->value();
    EXPECT_EQ(file.parent_path(), dir_ / "support");
    EXPECT_EQ(file.filename(), "escaped.pkg");
    // The size equals the 524288 bytes configured above, so the body arrived whole.
    EXPECT_EQ(fs::file_size(file), update.packageSize);
    ASSERT_FALSE(fractions.empty());
    // Progress must finish at exactly the full fraction, or a progress display would stop short of
    // the end.
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    // A finished download is dropped from the running list, not kept there as completed.
    EXPECT_TRUE(networking_->runningDownloads().empty());
    EXPECT_FALSE(headerOf(requestsTo("/macOS/QoxVPN.pkg").at(0), "Authorization"));
}

TEST_F(ApiIntegrationTest, CancelledOrRefusedDownloadsLeaveNoFile) {
    provider::Fault slow;
    slow.path = "/macOS/QoxVPN.pkg";
    // Holds the reply back long enough for the cancel to arrive while the download is still in
    // flight.
    slow.delay = 10s;
    slow.times = 1;
    server_->faults().set(slow);
    std::optional<Result<std::string>> cancelled;
    const std::string id = networking_->download(
        Endpoint::DownloadUpdate, nullptr, [&](Result<std::string> r) { cancelled.emplace(r); });
    // Waits until the server has seen the request; cancelling sooner would test a download that
    // had not yet gone out.
    ASSERT_TRUE(waitFor([&] { return !requestsTo("/macOS/QoxVPN.pkg").empty(); }));
    networking_->cancelDownload(id);
    // Cancelling still runs the completion, with the cancelled code, so a caller waiting on it is
    // not left hanging.
    ASSERT_TRUE(waitFor([&] { return cancelled.has_value(); }));
    ASSERT_FALSE(cancelled->ok());
    EXPECT_EQ(cancelled->error().code, platform::url_error::kCancelled);
    networking_->cancelDownload(id);  // finished: nothing happens

    provider::Fault refused;
    refused.path = "/macOS/QoxVPN.pkg";
    // Here the server answers at once with an error status; its reply body must not be stored as
    // if it were the package.
    refused.httpStatus = 404;
    server_->faults().set(refused);
    std::optional<Result<std::string>> missing;
    networking_->download(Endpoint::DownloadUpdate, nullptr,
                          [&](Result<std::string> r) { missing.emplace(r); });
    ASSERT_TRUE(waitFor([&] { return missing.has_value(); }));
    EXPECT_FALSE(missing->ok());
    // Checked after both attempts, so a file left by either one under the package's usual name
    // would be found.
    EXPECT_FALSE(fs::exists(dir_ / "support" / "QoxVPN.pkg"));
}

}  // namespace
}  // namespace qox::api
