// The sign-in screen's state over the real account flow (recording HTTP double): the reveal,
// the carousel, the browser attempt and its redirect, the failure alert, the account sheet's
// answers.
#include "account/account_harness.h"
#include "platform/fake_timer_scheduler.h"
#include "ui/account/sign_in_redirects.h"
#include "ui/account/sign_in_screen_model.h"
#include "ui/account/sign_in_workspace.h"

#include <functional>
#include <utility>
#include <vector>

namespace qox::ui::account {
namespace {

using namespace qox::account::testing;
using qox::account::CodeGrant;

// The desktop with what happens while it opens a page: the event loop that a slow start lets
// turn, delivering the user's further clicks.
class OpeningWorkspace : public platform::FakeWorkspace {
  public:
    bool openUrl(const std::string& url) override {
        const bool opened = FakeWorkspace::openUrl(url);
        if (opened) ++pagesUp;
        if (auto hook = std::exchange(whileOpening, nullptr)) hook();
        return opened;
    }

    std::function<void()> whileOpening;
    int pagesUp = 0;  // opened and not closed by the sign-in
};

class SignInScreenTest : public AccountHarness {
  protected:
    void SetUp() override {
        AccountHarness::SetUp();
        CodeGrant::Dependencies grantDeps;
        grantDeps.workspace = workspace_;
        grantDeps.authorizeTemplate = kTemplate;
        grantDeps.redirectUri = kRedirectUri;
        grant_ = std::make_shared<CodeGrant>(std::move(grantDeps));
        SignInScreenModel::Dependencies deps;
        deps.userAuthentication = flow();
        deps.loginModel = qox::account::LoginModel::create(
            {preference_, user_, deps.userAuthentication, alerts_});
        deps.grant = grant_;
        deps.alerts = alerts_;
        deps.timers = timers_;
        deps.signOut = [this] { ++signOuts_; };
        deps.closeSignInPages = [this] { workspace_->pagesUp = 0; };
        deps.askDesktop = [this](std::function<void()> ready) {
            if (!holdDesktopAnswers_) return ready();
            desktopAnswers_.push_back(std::move(ready));
        };
        model_ = SignInScreenModel::create(std::move(deps));
    }

    // The redirect the browser hands back for the attempt the last click opened.
    std::string redirectFor(const std::string& code) const {
        const auto items =
            core::UrlComponents::parse(workspace_->openedUrls.back()).value().queryItems();
        for (const auto& item : items) {
            if (item.name == "state") {
                return std::string(kRedirectUri) + "?state=" + *item.value + "&code=" + code;
            }
        }
        return {};
    }

    std::shared_ptr<OpeningWorkspace> workspace_ = std::make_shared<OpeningWorkspace>();
    std::shared_ptr<platform::FakeClock> clock_ = std::make_shared<platform::FakeClock>();
    std::shared_ptr<platform::FakeTimerScheduler> timers_ =
        std::make_shared<platform::FakeTimerScheduler>(*clock_);
    std::shared_ptr<CodeGrant> grant_;
    std::shared_ptr<SignInScreenModel> model_;
    int signOuts_ = 0;
    // Off: the desktop answers at once; on: each answer waits here until the test gives it.
    bool holdDesktopAnswers_ = false;
    std::vector<std::function<void()>> desktopAnswers_;
};

TEST_F(SignInScreenTest, LoadsForThreeSecondsThenRevealsAndTheCarouselTurns) {
    model_->start();
    timers_->advance(std::chrono::milliseconds(2999));
    EXPECT_TRUE(model_->loading.get());
    timers_->advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(model_->loading.get());
    // Nobody was signed in: no request, idle flags.
    EXPECT_TRUE(http_->requests().empty());
    EXPECT_FALSE(model_->requestInProcess.get());

    model_->appear();
    std::vector<int> pages;
    for (int tick = 0; tick < 4; ++tick) {
        timers_->advance(std::chrono::seconds(5));
        pages.push_back(model_->carousel.currentIndex.get());
    }
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_FALSE(model_->carousel.showPage(1)) << "the current page changes nothing";
    EXPECT_FALSE(model_->carousel.showPage(3));
    EXPECT_TRUE(model_->carousel.showPage(2));
    model_->disappear();
    timers_->advance(std::chrono::seconds(20));
    EXPECT_EQ(model_->carousel.currentIndex.get(), 2);
}

TEST_F(SignInScreenTest, TheBrowsersRedirectSignsInAndANewClickAbandonsTheWaitingAttempt) {
    route("/auth/token", Reply::ok(tokenReply("at-1", "rt-1")));
    answerProfile(profileJson("vpn-1"));
    answerPassword("secret-1");

    model_->startSignIn();
    const std::string abandoned = redirectFor("code-0");
    model_->startSignIn();
    ASSERT_EQ(workspace_->openedUrls.size(), 2u);
    EXPECT_TRUE(model_->signInEnabled.get()) << "the browser is not modal";

    // The first attempt's redirect is refused quietly (no alert whose retry would abandon the
    // waiting attempt too), nothing exchanged; the waiting attempt goes on.
    model_->handleRedirect(abandoned);
    drain();
    EXPECT_TRUE(alerts_->shown.empty());
    EXPECT_TRUE(sentTo("/auth/token").empty());
    EXPECT_EQ(workspace_->openedUrls.size(), 2u);

    model_->handleRedirect(redirectFor("code-1"));
    EXPECT_TRUE(model_->spinnerVisible.get());
    drain();
    EXPECT_FALSE(model_->spinnerVisible.get());
    EXPECT_TRUE(model_->signInEnabled.get());
    EXPECT_EQ(sentTo("/auth/token").size(), 1u);
    EXPECT_EQ(user_->vpnUsername(), "vpn-1");
    EXPECT_TRUE(user_->loggedIn());
    EXPECT_TRUE(alerts_->shown.empty());
}

// Clicks and Return that reach the button while the page opens start nothing; a sign-in that
// ends, is cancelled or is abandoned for a new one closes its pages, and a refused answer
// leaves the attempt and its page as they were.
TEST_F(SignInScreenTest, OneSignInAtATimeAndItsPagesCloseWhenItEnds) {
    route("/auth/token", Reply::ok(tokenReply("at-4", "rt-4")));
    answerProfile(profileJson("vpn-4"));
    answerPassword("secret-4");
    std::vector<bool> starting;
    workspace_->whileOpening = [&] {
        starting.push_back(model_->signInStarting.get());
        model_->startSignIn();
        model_->startSignIn();
    };
    model_->startSignIn();
    EXPECT_EQ(workspace_->openedUrls.size(), 1u);
    EXPECT_EQ(starting, std::vector<bool>{true});
    EXPECT_FALSE(model_->signInStarting.get());
    EXPECT_EQ(workspace_->pagesUp, 1);

    model_->startSignIn();
    EXPECT_EQ(workspace_->openedUrls.size(), 2u);
    EXPECT_EQ(workspace_->pagesUp, 1) << "the abandoned attempt's page closed";
    model_->cancelSignIn();
    EXPECT_EQ(workspace_->pagesUp, 0);

    model_->startSignIn();
    model_->handleRedirect(std::string(kRedirectUri) + "?state=forged&code=c");
    drain();
    EXPECT_EQ(workspace_->pagesUp, 1) << "a refused answer ends nothing";
    EXPECT_TRUE(grant_->isWaiting());
    model_->handleRedirect(redirectFor("code-4"));
    drain();
    EXPECT_TRUE(user_->loggedIn());
    EXPECT_EQ(workspace_->pagesUp, 0);
}

// A desktop slow to name its browser: the sign-in stays busy and starts no other until the
// answer comes, then opens its page; an answer that comes after the sign-in was cancelled, or
// that belongs to an earlier one, opens nothing.
TEST_F(SignInScreenTest,
       TheSignInWaitsForTheDesktopsAnswerAndALateOneForADroppedSignInDoesNothing) {
    holdDesktopAnswers_ = true;
    model_->startSignIn();
    EXPECT_TRUE(model_->signInStarting.get());
    model_->startSignIn();
    ASSERT_EQ(desktopAnswers_.size(), 1u) << "a second click asks nothing more";
    EXPECT_TRUE(workspace_->openedUrls.empty());
    desktopAnswers_.at(0)();
    EXPECT_EQ(workspace_->openedUrls.size(), 1u);
    EXPECT_FALSE(model_->signInStarting.get());
    EXPECT_TRUE(grant_->isWaiting());

    model_->startSignIn();
    ASSERT_EQ(desktopAnswers_.size(), 2u);
    model_->cancelSignIn();
    EXPECT_FALSE(model_->signInStarting.get()) << "the button is free again";
    desktopAnswers_.at(1)();
    EXPECT_EQ(workspace_->openedUrls.size(), 1u);
    EXPECT_FALSE(grant_->isWaiting());

    model_->startSignIn();
    ASSERT_EQ(desktopAnswers_.size(), 3u);
    desktopAnswers_.at(1)();
    EXPECT_EQ(workspace_->openedUrls.size(), 1u) << "the cancelled sign-in's answer again";
    EXPECT_TRUE(model_->signInStarting.get());
    desktopAnswers_.at(2)();
    EXPECT_EQ(workspace_->openedUrls.size(), 2u);
    EXPECT_FALSE(model_->signInStarting.get());

    // A screen that went (its window closed) is not reached by its answer.
    model_->startSignIn();
    ASSERT_EQ(desktopAnswers_.size(), 4u);
    std::weak_ptr<SignInScreenModel> gone = model_;
    model_.reset();
    EXPECT_TRUE(gone.expired());
    desktopAnswers_.at(3)();
    EXPECT_EQ(workspace_->openedUrls.size(), 2u);
}

TEST_F(SignInScreenTest, AFailedAuthoriseShowsTheRetryAlertButTheUsersCancelDoesNot) {
    workspace_->openSucceeds = false;
    model_->startSignIn();
    ASSERT_EQ(alerts_->shown, std::vector<std::string>{"UserInfoFailed"});
    EXPECT_EQ(alerts_->errors.back().code, CodeGrant::kBrowserUnavailable);

    // The embedded view was closed by the user: the attempt ends quietly.
    workspace_->openSucceeds = true;
    alerts_->lastRetry();
    model_->cancelSignIn();
    EXPECT_FALSE(grant_->isWaiting());
    EXPECT_EQ(alerts_->shown.size(), 1u);
    EXPECT_TRUE(model_->signInEnabled.get());
}

// A second tab, a reload or a stray link: no attempt waits, so nothing is exchanged, no alert
// offers a sign-out and the screen stays as it was.
TEST_F(SignInScreenTest, ARedirectWhileNoSignInWaitsIsDropped) {
    model_->startSignIn();
    const std::string answered = redirectFor("code-5");
    model_->cancelSignIn();
    for (const std::string& url : {answered, std::string(kRedirectUri) + "?state=s&code=c"}) {
        model_->handleRedirect(url);
        drain();
    }
    EXPECT_TRUE(alerts_->shown.empty());
    EXPECT_TRUE(sentTo("/auth/token").empty());
    EXPECT_TRUE(model_->signInEnabled.get());
    EXPECT_FALSE(model_->spinnerVisible.get());
    EXPECT_EQ(signOuts_, 0);
}

TEST_F(SignInScreenTest, CancellingTheAccountSheetSignsOut) {
    int sheets = 0;
    model_->onShowAccountSelection = [&] { ++sheets; };
    model_->showAccountSelection();
    EXPECT_EQ(sheets, 1);
    model_->didCancelAccountSelection();
    EXPECT_EQ(signOuts_, 1);
}

TEST_F(SignInScreenTest, AFailedSelectionOffersARetryOfTheSameAccount) {
    refusePassword(500);
    storeAccounts({account("vpn-2")});
    model_->didSelectAccount(account("vpn-2"));
    EXPECT_TRUE(model_->requestInProcess.get());
    drain();
    EXPECT_FALSE(model_->requestInProcess.get());
    ASSERT_EQ(alerts_->shown, std::vector<std::string>{"VPNPasswordFailed"});

    answerPassword("secret-2");
    alerts_->lastRetry();
    drain();
    EXPECT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(user_->vpnUsername(), "vpn-2");
}

TEST_F(SignInScreenTest, AUserLeftSignedInResumesWithoutThePage) {
    // Never migrated: the legacy token is swapped first; a refusal shows the import alert and
    // leaves the screen idle.
    user_->setLoggedIn(true);
    route("/QoxVPN/user/importtoken", Reply::ok(envelope(403, "The API token is not valid")));
    model_->reveal();
    EXPECT_TRUE(model_->requestInProcess.get());
    EXPECT_FALSE(model_->enableAuthentication.get());
    drain();
    EXPECT_FALSE(model_->requestInProcess.get());
    EXPECT_TRUE(model_->enableAuthentication.get());
    EXPECT_EQ(alerts_->shown, std::vector<std::string>{"ImportTokenFailed"});
    const auto events = trackedEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "app_request_swap_token"), events.end());
    EXPECT_TRUE(workspace_->openedUrls.empty());

    // Migrated and fully stored: signed in again without a request.
    alerts_->shown.clear();
    user_->setIsUserNotMigratedToFA(false);
    user_->setIsUserNotMigratedToEmail(false);
    user_->setVpnUsername("vpn-a");
    ASSERT_TRUE(user_->setVpnPassword("pw").ok());
    storeAccounts({account("vpn-a")});
    const auto before = http_->requests().size();
    model_->resumeSignedInUser();
    drain();
    EXPECT_TRUE(alerts_->shown.empty());
    EXPECT_EQ(http_->requests().size(), before);
    EXPECT_FALSE(model_->requestInProcess.get());
}

TEST_F(SignInScreenTest, ARedirectWaitsForTheScreenAndReachesOnlyALiveOne) {
    route("/auth/token", Reply::ok(tokenReply("at-3", "rt-3")));
    answerProfile(profileJson("vpn-3"));
    answerPassword("secret-3");
    model_->startSignIn();
    SignInRedirects redirects;
    redirects.deliver(redirectFor("code-3"));
    EXPECT_TRUE(redirects.hasPending());
    redirects.attach(model_);
    EXPECT_FALSE(redirects.hasPending());
    drain();
    EXPECT_EQ(user_->vpnUsername(), "vpn-3");

    // A screen that is gone takes nothing: the next one gets the redirect.
    redirects.attach(std::weak_ptr<SignInScreenModel>());
    redirects.deliver("b2bqoxvpn://apps.test/callback?state=x&code=y");
    EXPECT_TRUE(redirects.hasPending());
}

TEST(SignInWorkspaceTest, TheBrowserWhenItsAnswerComesBackElseTheEmbeddedView) {
    const struct {
        const char* name;
        bool hasBrowser;
        bool handler;
        bool browserOpens;
        bool embeddedShows;
        std::size_t browserCalls;
        std::size_t embeddedCalls;
        bool opened;
    } cases[] = {
        {"browser", true, true, true, true, 1, 0, true},
        {"browser fails", true, true, false, true, 1, 1, true},
        {"no browser", false, true, true, true, 0, 1, true},
        {"not the link handler", true, false, true, true, 0, 1, true},
        {"not the handler, no module", true, false, true, false, 1, 1, true},
        {"no browser, no module", false, true, true, false, 0, 1, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto desktop = std::make_shared<platform::FakeWorkspace>();
        desktop->openSucceeds = entry.browserOpens;
        std::vector<std::string> embedded;
        SignInWorkspace workspace(
            {desktop, [&](std::function<void(bool)> answer) { answer(entry.hasBrowser); },
             [&] { return entry.handler; },
             [&](const std::string& url) {
                 embedded.push_back(url);
                 return entry.embeddedShows;
             },
             nullptr});
        bool answered = false;
        workspace.askForBrowser([&] { answered = true; });
        EXPECT_TRUE(answered);
        EXPECT_EQ(workspace.openUrl("https://auth.test/page"), entry.opened);
        EXPECT_EQ(desktop->openedUrls.size(), entry.browserCalls);
        EXPECT_EQ(embedded.size(), entry.embeddedCalls);
    }
    // Without an embedded view, a browser that fails is a failure.
    auto desktop = std::make_shared<platform::FakeWorkspace>();
    desktop->openSucceeds = false;
    SignInWorkspace bare({desktop, nullptr, nullptr, nullptr, nullptr});
    EXPECT_FALSE(bare.openUrl("https://auth.test/page"));
}

// The desktop's answer may come later: until it does the page is not opened with it, and an
// answer to a question a newer one replaced counts for nothing.
TEST(SignInWorkspaceTest, TheBrowserAnswerThatComesLaterDecidesAndOnlyTheLatestCounts) {
    auto desktop = std::make_shared<platform::FakeWorkspace>();
    std::vector<std::function<void(bool)>> questions;
    std::vector<std::string> embedded;
    SignInWorkspace workspace(
        {desktop, [&](std::function<void(bool)> answer) { questions.push_back(answer); },
         [] { return true; },
         [&](const std::string& url) {
             embedded.push_back(url);
             return true;
         },
         nullptr});
    int answers = 0;
    workspace.askForBrowser([&] { ++answers; });
    workspace.askForBrowser([&] { ++answers; });
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(answers, 0);
    questions.at(0)(true);
    EXPECT_EQ(answers, 0) << "the replaced question's answer";
    questions.at(1)(true);
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(workspace.openUrl("https://auth.test/page"));
    EXPECT_EQ(desktop->openedUrls.size(), 1u);
    EXPECT_TRUE(embedded.empty());

    workspace.askForBrowser([&] { ++answers; });
    questions.at(2)(false);
    EXPECT_TRUE(workspace.openUrl("https://auth.test/page"));
    EXPECT_EQ(desktop->openedUrls.size(), 1u);
    EXPECT_EQ(embedded.size(), 1u);
}

// A browser that gives up after the sign-in was abandoned brings nothing up in the app.
TEST(SignInWorkspaceTest, ClosingThePagesDropsAnEarlierBrowsersFallback) {
    struct WatchedDesktop : platform::FakeWorkspace {
        bool openUrlWatched(const std::string& url, std::function<void()> failed) override {
            failures.push_back(std::move(failed));
            return openUrl(url);
        }
        std::vector<std::function<void()>> failures;
    };
    auto desktop = std::make_shared<WatchedDesktop>();
    std::vector<std::string> embedded;
    int closes = 0;
    SignInWorkspace workspace({desktop, [](std::function<void(bool)> answer) { answer(true); },
                               [] { return true; },
                               [&](const std::string& url) {
                                   embedded.push_back(url);
                                   return true;
                               },
                               [&] { ++closes; }});
    workspace.askForBrowser({});
    ASSERT_TRUE(workspace.openUrl("https://auth.test/one"));
    desktop->failures.at(0)();
    EXPECT_EQ(embedded, std::vector<std::string>{"https://auth.test/one"});

    ASSERT_TRUE(workspace.openUrl("https://auth.test/two"));
    workspace.closePages();
    EXPECT_EQ(closes, 1);
    desktop->failures.at(1)();
    EXPECT_EQ(embedded.size(), 1u);
}

}  // namespace
}  // namespace qox::ui::account
