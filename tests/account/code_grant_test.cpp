// The sign-in grant: a fresh PKCE verifier and state per attempt, and which redirects it takes.
#include "account/code_grant.h"
#include "account_harness.h"
#include "core/url_components.h"

namespace qox::account {
namespace {

using namespace testing;

class CodeGrantTest : public ::testing::Test {
  protected:
    // Every call gives a grant with no attempt waiting, yet all of them share workspace_, so a
    // test can look at the opened pages or make the browser fail from outside.
    CodeGrant grant() {
        CodeGrant::Dependencies deps;
        deps.workspace = workspace_;
        deps.authorizeTemplate = kTemplate;
        deps.redirectUri = kRedirectUri;
        deps.language = [] { return std::string("pl"); };
        return CodeGrant(std::move(deps));
    }
    // Returns the first value under the name. A parameter without a value gives an empty string
    // and a missing one gives "<absent>", so the two can't be confused in a comparison.
    static std::string item(const std::string& url, const std::string& name) {
        for (const auto& query : core::UrlComponents::parse(url).value().queryItems()) {
            if (query.name == name) {
                return query.value.value_or("");
            }
        }
        return "<absent>";
    }

    std::shared_ptr<platform::FakeWorkspace> workspace_ =
        std::make_shared<platform::FakeWorkspace>();
};

TEST_F(CodeGrantTest, EachAttemptOpensThePageWithAFreshStateAndS256Challenge) {
    auto subject = grant();
    auto first = subject.authorize();
    ASSERT_TRUE(first.ok()) << first.error().localizedDescription;
    auto second = subject.authorize();
    ASSERT_TRUE(second.ok());
    // The URL returned by each attempt must be the very one the browser was given, since the
    // checks below read state and challenge from the returned text.
    ASSERT_EQ(workspace_->openedUrls, (std::vector<std::string>{first.value(), second.value()}));

    const std::string& url = second.value();
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(url.rfind("https://auth.test/realms/QoxVPN/protocol/openid-connect/auth?", 0), 0u);
    EXPECT_EQ(item(url, "kc_locale"), "pl");
    EXPECT_EQ(item(url, "ui_locales"), "pl");
    EXPECT_EQ(item(url, "redirect_uri"), kRedirectUri);
    EXPECT_EQ(item(url, "code_challenge_method"), "S256");
    EXPECT_NE(item(first.value(), "state"), item(url, "state"));
    EXPECT_NE(item(first.value(), "code_challenge"), item(url, "code_challenge"));
    EXPECT_GE(item(url, "state").size(), 43u);

    // The first attempt was abandoned: its state no longer counts.
    const std::string stale =
        std::string(kRedirectUri) + "?state=" + item(first.value(), "state") + "&code=c1";
    // Refusing the stale redirect must not use up the second attempt, which is answered
    // successfully right after it.
    EXPECT_EQ(subject.handleRedirect(stale).error().code, CodeGrant::kStateMismatch);
    auto answer = subject.handleRedirect(std::string(kRedirectUri) +
                                         "?state=" + item(url, "state") + "&code=c2");
    ASSERT_TRUE(answer.ok()) << answer.error().localizedDescription;
    EXPECT_EQ(answer.value().code, "c2");
    // The verifier is the one behind the challenge the page received.
    EXPECT_EQ(core::s256CodeChallenge(answer.value().codeVerifier), item(url, "code_challenge"));
    EXPECT_EQ(answer.value().clientId, "apps");
    // A state works once: the accepted redirect ends the attempt, so the same URL can't be taken a
    // second time.
    EXPECT_FALSE(subject.isWaiting());
}

TEST_F(CodeGrantTest, RedirectsAreTakenOnlyFromTheCallbackWithTheWaitingState) {
    struct Case {
        const char* label;
        std::string query;  // after "?"; "{s}" stands for the waiting state
        std::string base = kRedirectUri;
        long error = 0;  // 0: a code
        // Has two uses. When error is 0 it is the code that must come out; otherwise it is the
        // expected error text, and an empty one means that only the error code is checked.
        std::string text;
        // Whether the attempt survives the redirect, so that the genuine answer could still arrive
        // later.
        bool stillWaiting = false;
    };
    // The cases fall into two groups. A URL that is malformed, goes to another address or lacks
    // the one right state leaves the attempt waiting, so a stray redirect can't cancel a sign-in.
    // Once address and state match, the attempt is over, even when the answer is a denial or has
    // no single usable code. Repeated parameters are refused rather than resolved by taking the
    // first or the last.
    const std::vector<Case> cases = {
        {"code by name, state last", "code=abc&state={s}", kRedirectUri, 0, "abc"},
        {"code by name, state first", "state={s}&code=abc&x=y", kRedirectUri, 0, "abc"},
        {"absent state", "code=abc", kRedirectUri, CodeGrant::kStateMismatch, "", true},
        {"other state", "state=forged&code=abc", kRedirectUri, CodeGrant::kStateMismatch, "", true},
        {"other host", "state={s}&code=abc", "b2bqoxvpn://evil.test/callback",
         CodeGrant::kWrongRedirect, "", true},
        {"other path", "state={s}&code=abc", "b2bqoxvpn://apps.test/other",
         CodeGrant::kWrongRedirect, "", true},
        {"error with text", "state={s}&error=access_denied&error_description=User%20cancelled",
         kRedirectUri, CodeGrant::kAuthorizationDenied, "User cancelled"},
        {"error alone", "state={s}&error=access_denied", kRedirectUri,
         CodeGrant::kAuthorizationDenied, "access_denied"},
        {"not a URL", "state={s}&code=a b", kRedirectUri, CodeGrant::kWrongRedirect, "", true},
        {"no code", "state={s}", kRedirectUri, CodeGrant::kMissingCode, ""},
        {"empty code", "state={s}&code=", kRedirectUri, CodeGrant::kMissingCode, ""},
        {"two codes", "state={s}&code=abc&code=evil", kRedirectUri, CodeGrant::kMissingCode, ""},
        {"two states", "state={s}&state={s}&code=abc", kRedirectUri, CodeGrant::kStateMismatch, "",
         true},
        {"forged state before the real one", "state=forged&state={s}&code=abc", kRedirectUri,
         CodeGrant::kStateMismatch, "", true},
    };
    for (const auto& c : cases) {
        // A fresh grant per case, because several cases leave their attempt waiting on purpose.
        auto subject = grant();
        auto opened = subject.authorize();
        ASSERT_TRUE(opened.ok());
        std::string query = c.query;
        // Fills in every placeholder, not just the first: the "two states" case needs the real
        // state twice to show that even two correct copies are refused. The state isn't known
        // until authorize() has run, so the table can't hold it.
        for (auto at = query.find("{s}"); at != std::string::npos; at = query.find("{s}")) {
            query.replace(at, 3, item(opened.value(), "state"));
        }
        auto answer = subject.handleRedirect(c.base + "?" + query);
        if (c.error == 0) {
            ASSERT_TRUE(answer.ok()) << c.label;
            EXPECT_EQ(answer.value().code, c.text) << c.label;
        } else {
            ASSERT_FALSE(answer.ok()) << c.label;
            // Each refusal carries the grant's own error domain, which keeps its codes apart from
            // equal numbers raised elsewhere.
            EXPECT_EQ(answer.error().domain, CodeGrant::kErrorDomain) << c.label;
            EXPECT_EQ(answer.error().code, c.error) << c.label;
            if (!c.text.empty()) {
                EXPECT_EQ(answer.error().localizedDescription, c.text) << c.label;
            }
        }
        EXPECT_EQ(subject.isWaiting(), c.stillWaiting) << c.label;
    }
}

TEST_F(CodeGrantTest, NothingWaitsWithoutAnAttemptOrABrowser) {
    auto subject = grant();
    // This redirect has no state either, but the answer is kNoAttemptWaiting and not
    // kStateMismatch: whether an attempt exists is decided before the state is compared.
    EXPECT_EQ(subject.handleRedirect(std::string(kRedirectUri) + "?code=abc").error().code,
              CodeGrant::kNoAttemptWaiting);
    workspace_->openSucceeds = false;
    // When the page can't be opened, no redirect can ever come back, so the attempt must be
    // dropped at once instead of being left waiting.
    EXPECT_EQ(subject.authorize().error().code, CodeGrant::kBrowserUnavailable);
    EXPECT_FALSE(subject.isWaiting());
    workspace_->openSucceeds = true;
    ASSERT_TRUE(subject.authorize().ok());
    // After cancel() the grant answers as it did before its first attempt, with the same error for
    // the same redirect.
    subject.cancel();
    EXPECT_EQ(subject.handleRedirect(std::string(kRedirectUri) + "?code=abc").error().code,
              CodeGrant::kNoAttemptWaiting);
}

}  // namespace
}  // namespace qox::account
