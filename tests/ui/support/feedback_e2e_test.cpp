// Troubleshooting and feedback as a signed-in user meets them: the app runs in this process with
// its real wiring against the stand-in provider and the SDK stand-in; the desktop's opener is a
// recorder on PATH.
#include "../dashboard/slide_test_support.h"
#include "core/web_link.h"
#include "provider/analytics_sink.h"
#include "provider/route_support.h"
#include "provider_desktop_fixture.h"
#include "sdk/connection_manager.h"
#include "sdk/vpn_sdk.h"
#include "ui/account/login_view_controller.h"
#include "ui/dashboard/connection_state_view_controller.h"
#include "ui/kit/alert_dialog.h"
#include "ui/kit/presentation_animators.h"
#include "ui/support/dashboard_feedback_controller.h"
#include "ui/support/troubleshoot_view_controller.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>

namespace qox::support {
namespace {

using namespace std::chrono_literals;
using app::testing::findScreen;
using app::testing::pumpUntil;
using app::testing::readLines;

// Rates connections and follows the advice after failed dials by clicking the running app's
// widgets, then checks what reached the provider: tickets, login requests and events. Each test
// signs in first, then sets preferences, account states or faults, and only then dials through
// `card_`. Replies, sheets and animations need the event loop, so steps wait in `pumpUntil`
// instead of checking at once. `rateBadly` leaves its dialog in `sheet_` for further checks, and
// `failAndTroubleshoot` returns the advice page. The alert finder scans all widgets for a visible
// alert, as no step hands one to the test, and gives null if there is none.
kit::AlertDialog* shownAlert() {
    for (auto* widget : QApplication::allWidgets()) {
        if (auto* alert = dynamic_cast<kit::AlertDialog*>(widget); alert && alert->isVisible())
            return alert;
    }
    return nullptr;
}

// Each flow runs in every language the app offers.
class FeedbackE2E
    : public app::testing::ProviderDesktopFixture<::testing::TestWithParam<const char*>> {
  protected:
    std::string language() const { return GetParam(); }
    // Hides the base method of the same name, so the call has to be qualified: unqualified, only
    // this version without arguments would be found.
    void startSignedIn() { ProviderDesktopFixture::startSignedIn(language()); }
    // Without a widget the main window is taken. The language ends the name, as in
    // dashboard_prompt-en.png, so the two runs keep separate pictures.
    void grab(const char* name, QWidget* widget = nullptr) {
        QDir().mkpath(QStringLiteral(QOX_GRABS_DIR));
        const QString file = QStringLiteral(QOX_GRABS_DIR "/%1-%2.png")
                                 .arg(QLatin1String(name), QString::fromStdString(language()));
        EXPECT_TRUE((widget ? widget : &window())->grab().save(file)) << file.toStdString();
    }

    // Reads the running app's own localizer, so expected texts follow the language under test.
    std::string text(const std::string& key) const { return graph_->localizer()->string(key); }

    void connect() {
        // A click on a disabled button is dropped, so the card must be ready before it is pressed.
        ASSERT_TRUE(pumpUntil([&] { return card_->isEnabled(); }));
        card_->click();
        ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kConnected; }));
    }
    // The same card both dials and hangs up, so this expects a connection to be up; otherwise the
    // click would start one.
    void disconnect() {
        card_->click();
        ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kDisconnected; }));
    }

    // Thumbs-down from the feedback button, a reason and a comment, then Submit.
    // Leaves the sheet in `sheet_`; waits for it to close unless `expectClosed` is false.
    void rateBadly(int option, const std::string& comment, bool expectClosed = true) {
        QToolButton* button = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            // Looked up anew on each round, because the button may not exist when the wait begins.
            button = find<QToolButton>("feedbackButton");
            return button && button->isVisible();
        }));
        grab("dashboard_button");
        button->click();
        DashboardFeedbackController* prompt = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            prompt = findScreen<DashboardFeedbackController>(window());
            return prompt && prompt->isVisible();
        }));
        grab("dashboard_prompt");
        prompt->findChild<QPushButton*>(QStringLiteral("thumbsDownButton"))->click();
        // A second name for the member, so the dialog found in the wait below stays available to
        // the caller. As a QPointer it turns null once the dialog is deleted.
        QPointer<QDialog>& sheet = sheet_;
        ASSERT_TRUE(pumpUntil([&] {
            sheet = window().findChild<QDialog*>(QStringLiteral("ConnectionRating"));
            return sheet && sheet->isVisible();
        }));
        const auto options = sheet->findChildren<QRadioButton*>();
        // Guards the index below. The order of the buttons decides the reason sent: 0 gives "Slow
        // connection" and 1 gives "Connection dropped".
        ASSERT_GT(options.size(), option);
        options[option]->click();
        sheet->findChild<QPlainTextEdit*>(QStringLiteral("messageBox"))
            ->setPlainText(QString::fromStdString(comment));
        sheet->findChild<QPushButton*>(QStringLiteral("buttonSubmit"))->click();
        if (!expectClosed) return;
        // Closing may hide the dialog or delete it, so either one ends the wait.
        ASSERT_TRUE(pumpUntil([&] { return !sheet || !sheet->isVisible(); }, 20s));
    }
    QPointer<QDialog> sheet_;

    // A dial the SDK stand-in refuses, and the troubleshooting its notice leads to.
    // `beforeAction` runs once the notice is up.
    TroubleshootViewController* failAndTroubleshoot(
        const std::function<void()>& beforeAction = {}) {
        EXPECT_FALSE(inventory_->setFaults({{"dial_error", 5020}}, 1).has_value());
        EXPECT_TRUE(pumpUntil([&] { return card_->isEnabled(); }));
        card_->click();
        QPushButton* action = nullptr;
        EXPECT_TRUE(pumpUntil([&] {
            action = find<QPushButton>("notificationPrimary");
            return action && action->isVisible();
        }));
        // The ASSERT macros work only in functions returning void, so this one records the failure
        // with EXPECT and returns null; callers check for that.
        if (!action) return nullptr;
        // By now the dial has failed but the account check has not been asked for, so a caller can
        // change the provider for the check alone.
        if (beforeAction) beforeAction();
        action->click();
        auto* states = dynamic_cast<dashboard::ConnectionStateViewController*>(
            find<QWidget>("ConnectionStateViewController"));
        // Index 1 is the troubleshooting page and 0 the connection state it replaces.
        EXPECT_TRUE(pumpUntil([&] { return states->currentIndex() == 1; }, 20s));
        return findScreen<TroubleshootViewController>(window());
    }
    // Counts over the whole request log, so a test notes the number before a dial and compares:
    // one check makes it that number plus 1.
    std::size_t loginChecks() const {
        std::size_t n = 0;
        for (const auto& entry : server_->requestLog().toJson()) {
            n += entry["path"] == std::string(provider::kApiPrefix) + "/user/login/v3" ? 1 : 0;
        }
        return n;
    }
    // Changes the account on the provider's side only. The app learns of it from its next request,
    // and the change lasts until another call undoes it.
    void setVpnAccount(const std::function<void(provider::VpnAccount&)>& change) {
        ASSERT_TRUE(state_->updateUser(provider::AccountState::kDemoLogin,
                                       [&](provider::AccountUser& user) {
                                           for (auto& account : user.vpnAccounts) change(account);
                                       }));
    }
};

TEST_P(FeedbackE2E, ThumbsDownSendsARating) {
    startSignedIn();
    // The desired-outcome question is answered: the button waits for a click.
    graph_->makePreferences()->setDesiredOutcomeAchieved(true);
    connect();
    rateBadly(0, "pages crawl");

    const auto tickets = state_->tickets();
    ASSERT_EQ(tickets.size(), 1u);
    // The ticket text is the reason in brackets followed by the comment. The reason is expected in
    // English in the Polish run too.
    EXPECT_EQ(tickets[0].request["message"], "[Slow connection] pages crawl");
    // Without this check, the comparison below would also pass if both ids were empty.
    EXPECT_FALSE(graph_->tokens()->customer_id.empty());
    EXPECT_EQ(tickets[0].request["uuid"], graph_->tokens()->customer_id);
    // The reason offers another server once the sheet has closed.
    kit::AlertDialog* alert = nullptr;
    // The alert comes after the sheet has closed, so it is waited for and the sheet is then
    // expected to be gone.
    ASSERT_TRUE(pumpUntil([&] { return (alert = shownAlert()) != nullptr; }, 10s));
    auto* sheet = window().findChild<QDialog*>(QStringLiteral("ConnectionRating"));
    EXPECT_TRUE(sheet == nullptr || !sheet->isVisible());
    alert->button(1)->click();
    // The answered prompt closes and the button hides after a moment.
    auto* button = find<QToolButton>("feedbackButton");
    ASSERT_TRUE(pumpUntil([&] { return !button->isVisible(); }, 10s));
    const auto preferences = graph_->makeAppPreferences();
    // The rating is remembered by connection id. Matching ids mean that this connection is done;
    // the later reconnect can be rated again.
    EXPECT_EQ(preferences->lastFeedbackConnectionId(), preferences->onGoingConnectionId());

    const auto rated = sentEvents("app_rate_session");
    ASSERT_FALSE(rated.empty());
    // The newest event is the one this rating caused, hence `back()`.
    EXPECT_EQ(rated.back()["rating"], "bad");
    const auto feedback = sentEvents("app_feedback_session");
    ASSERT_FALSE(feedback.empty());
    // These keys are checked for presence alone; the ones with a known value are compared below.
    for (const char* key : {"server_ip", "server_dns", "selected_protocol_name",
                            "dialed_protocol_name", "type", "prompt-type", "reason", "comment"}) {
        EXPECT_TRUE(feedback.back().contains(key)) << key;
    }
    EXPECT_EQ(feedback.back()["reason"], "Slow connection");
    EXPECT_EQ(feedback.back()["comment"], "pages crawl");
    EXPECT_EQ(feedback.back()["submit"], true);

    // The next attempt's rating meets a failing ticket endpoint.
    provider::Fault fault;
    // Only the ticket endpoint fails, so signing in and connecting still work while the rating
    // cannot be sent.
    fault.path = std::string(provider::kApiPrefix) + "/ticket/create";
    fault.httpStatus = 503;
    server_->faults().set(fault);
    // The first connection is already rated, so a new one is needed to bring the feedback button
    // back.
    disconnect();
    connect();
    // Passes false because the sheet must stay open this time; waiting for it to close would run
    // into the 20-second limit.
    rateBadly(1, "drops hourly", false);
    // The sheet stays with the comment and says the rating did not go out.
    auto* error = sheet_->findChild<QLabel*>(QStringLiteral("errorMessage"));
    ASSERT_TRUE(pumpUntil([&] { return error->isVisible(); }, 20s));
    EXPECT_EQ(error->text().toStdString(), text("api.unknown.error.message"));
    EXPECT_EQ(sheet_->findChild<QPlainTextEdit*>(QStringLiteral("messageBox"))->toPlainText(),
              "drops hourly");
    grab("rating_send_failed", sheet_);
    // Still the first ticket alone: the refused request must not have stored anything.
    EXPECT_EQ(state_->tickets().size(), 1u);
    const auto failed = sentEvents("app_fail_feedback_session");
    ASSERT_FALSE(failed.empty());
    // The failure event carries `submit` as false, where the event for a sent rating has true.
    EXPECT_EQ(failed.back()["submit"], false);
    EXPECT_EQ(failed.back()["reason"], "Connection dropped");
    // Sent again once the endpoint answers, the same comment arrives and the sheet closes.
    server_->faults().clear();
    auto* submit = sheet_->findChild<QPushButton*>(QStringLiteral("buttonSubmit"));
    // The button has to be usable again after the failure, as the retry goes through the same
    // sheet with the text still in it.
    ASSERT_TRUE(submit->isEnabled());
    submit->click();
    ASSERT_TRUE(pumpUntil([&] { return !sheet_ || !sheet_->isVisible(); }, 20s));
    ASSERT_EQ(state_->tickets().size(), 2u);
    EXPECT_EQ(state_->tickets()[1].request["message"], "[Connection dropped] drops hourly");
}

// The prompt that opens itself on connecting springs open where it then stays, whole at every
// step, and leaves the traffic figures in view at the default window size.
TEST_P(FeedbackE2E, PromptOpensInPlaceBesideTheTraffic) {
    startSignedIn();
    // The desired-outcome question is still open: connecting opens the prompt by itself.
    graph_->makePreferences()->setDesiredOutcomeAchieved(false);
    window().resize(760, 500);
    auto* container = find<QWidget>("FeedbackContainerController");
    ASSERT_NE(container, nullptr);
    // The animation's overlay is searched for in the container's parent, where it is drawn over
    // the page.
    QWidget* screen = container->parentWidget();
    connect();
    kit::SnapshotOverlay* overlay = nullptr;
    ASSERT_TRUE(
        pumpUntil([&] { return (overlay = dashboard::test::snapshotIn(screen)) != nullptr; }));
    // Taken before the wait because the overlay may be gone afterwards. The prompt's final
    // geometry is compared with it, which would show a jump at the end.
    const QRect firstDrawn = overlay->snapshotGeometry();
    // The overlay can be deleted while the wait below runs events; the QPointer then reads as null
    // and the checks are skipped.
    QPointer<kit::SnapshotOverlay> springing(overlay);
    DashboardFeedbackController* prompt = nullptr;
    bool grabbedSpring = false;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (springing && springing->isVisible()) {
                const QRectF drawn = springing->drawnRect();
                // Checked on every round of the wait, so a clipped step in the middle is caught
                // too. Emptiness is tested first because `QRectF::contains()` is false for a null
                // rectangle.
                EXPECT_TRUE(drawn.isEmpty() || QRectF(springing->rect()).contains(drawn))
                    << "scale " << springing->scale();
                // The spring overshoots its final size; the first step above 1.1 is grabbed, and
                // the flag keeps it to one picture.
                if (!grabbedSpring && springing->scale() > 1.1) {
                    grab("dashboard_prompt_springing");
                    grabbedSpring = true;
                }
            }
            prompt = findScreen<DashboardFeedbackController>(window());
            return prompt && prompt->isVisible();
        },
        10s));
    EXPECT_EQ(prompt->geometry(), firstDrawn);
    grab("dashboard_prompt_connected");

    // The prompt and the figures have different parents, so both are mapped to window coordinates
    // before they are compared.
    const QRect shown(prompt->mapTo(&window(), QPoint()), prompt->size());
    for (const char* name : {"lbldataIn", "lbldataOut"}) {
        auto* figure = find<QLabel>(name);
        ASSERT_NE(figure, nullptr) << name;
        ASSERT_TRUE(figure->isVisible()) << name;
        // The figure with its caption above it.
        const QRect traffic =
            QRect(figure->mapTo(&window(), QPoint()), figure->size()).adjusted(0, -24, 0, 0);
        // The area reaches 24 pixels above the figure. A label at y 300 and 20 high is checked
        // from 276 down, 44 pixels in all.
        EXPECT_FALSE(shown.intersects(traffic)) << name;
    }
}

TEST_P(FeedbackE2E, FailedDialShowsAdvicePerAccountStatus) {
    startSignedIn();
    // One account situation: `setUp` changes the provider after the account was reset to active,
    // `automatic` is stored before the dial, and `title` is the text key the page must show.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool automatic;
        const char* title;
    };
    // With an active account the advice depends on the automatic protocol setting. For the other
    // states the setting stays on, so the account alone decides the title.
    const std::vector<Case> cases = {
        {"active, automatic on", [] {}, true, "troubleshoot.account.active.title"},
        {"active, automatic off", [] {}, false, "troubleshoot.switch.automatic.protocol.title"},
        {"expired", [&] { setVpnAccount([](auto& a) { a.status = "expired"; }); }, true,
         "troubleshoot.account.expired.title"},
        {"disabled", [&] { setVpnAccount([](auto& a) { a.status = "disabled"; }); }, true,
         "troubleshoot.account.disabled.title"},
        {"unpaid", [&] { setVpnAccount([](auto& a) { a.status = "unpaid"; }); }, true,
         "troubleshoot.account.invalid.title"},
        {"1003",
         [&] {
             provider::Fault fault;
             fault.path = std::string(provider::kApiPrefix) + "/user/login/v3";
             fault.envelopeCode = 1003;
             // Used up by a single login request, which is the check this case makes, so it does
             // not reach later requests.
             fault.times = 1;
             server_->faults().set(fault);
         },
         true, "troubleshoot.account.invalid.title"},
    };
    for (const auto& c : cases) {
        // Account changes persist on the provider, so without this reset "disabled" would still
        // hold the previous case's state until its own change.
        setVpnAccount([](auto& a) { a.status = "active"; });
        c.setUp();
        graph_->makePreferences()->setAutomaticProtocol(c.automatic);
        // Noted before the dial, so that earlier logins, including those of previous cases, do not
        // count.
        const std::size_t checks = loginChecks();
        auto* page = failAndTroubleshoot();
        ASSERT_NE(page, nullptr) << c.name;
        // One check for the attempt, answered before its state shows.
        EXPECT_TRUE(pumpUntil(
            [&] { return loginChecks() == checks + 1 && !page->screen().loading.get(); }, 20s))
            << c.name;
        auto* title = page->findChild<QLabel*>(QStringLiteral("userStatusTitle"));
        EXPECT_EQ(title->text().toStdString(), text(c.title)) << c.name;
        // Shown again for the same attempt: no second check.
        auto* states = dynamic_cast<dashboard::ConnectionStateViewController*>(
            find<QWidget>("ConnectionStateViewController"));
        // Leaving for page 0 and returning shows the same attempt a second time; the event round
        // below gives a repeated check the chance to go out before counting.
        states->setCurrentIndex(0);
        states->setCurrentIndex(1);
        QCoreApplication::processEvents();
        EXPECT_EQ(loginChecks(), checks + 1) << c.name;
        if (std::string(c.name) == "expired") {
            // Still expired, not refused as a changed password at the next dial.
            EXPECT_FALSE(graph_->makePreferences()->passwordChanged());
            page->findChild<QPushButton*>(QStringLiteral("buttonPrimary"))->click();
            const std::string renew = graph_->webLinks()->urlString(core::WebLink::Renew);
            std::string link;
            EXPECT_TRUE(pumpUntil(
                [&] {
                    for (const auto& line : readLines(opened())) {
                        // The position argument 0 makes `rfind` a prefix test. The added "?"
                        // demands a query right after the renewal address. If several lines match,
                        // the last one is kept.
                        if (line.rfind(renew + "?", 0) == 0) link = line;
                    }
                    return !link.empty();
                },
                20s));
            // A bare "sUsername", and a link the site opens signed in.
            EXPECT_NE(link.find("&sUsername&uuid="), std::string::npos) << link;
            auto client = provider::testing::verifiedClient(*server_);
            auto answer = client->Get(link.substr(link.find('/', link.find("://") + 3)));
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 200) << link;
        }
        if (std::string(c.name) == "active, automatic off") {
            // The way out opens the preferences window on its protocols page.
            page->findChild<QPushButton*>(QStringLiteral("buttonPrimary"))->click();
            QWidget* preferences = nullptr;
            EXPECT_TRUE(pumpUntil([&] {
                // The preferences window is a top-level window of its own, not a child of the main
                // one, so it is recognised by its `selectedTab` property.
                for (auto* top : QApplication::topLevelWidgets()) {
                    if (top->isVisible() && top->property("selectedTab").isValid())
                        preferences = top;
                }
                return preferences != nullptr;
            }));
            if (preferences) {
                EXPECT_EQ(preferences->property("selectedTab").toInt(), 1);
                preferences->close();
            }
        } else {
            page->findChild<QPushButton*>(QStringLiteral("buttonCancel"))->click();
        }
        // Both ways out must lead back to page 0, from which the next case dials again.
        EXPECT_TRUE(pumpUntil([&] { return states->currentIndex() == 0; }));
    }

    // With the provider gone the check fails: the advice of an active account.
    graph_->makePreferences()->setAutomaticProtocol(true);
    auto* page = failAndTroubleshoot([&] { server_->stop(); });
    ASSERT_NE(page, nullptr);
    auto* title = page->findChild<QLabel*>(QStringLiteral("userStatusTitle"));
    // Allows the longest wait of these tests, 40 seconds, because the title depends on a request
    // that gets no answer.
    EXPECT_TRUE(pumpUntil(
        [&] { return title->text().toStdString() == text("troubleshoot.account.active.title"); },
        40s))
        << title->text().toStdString();
}

TEST_P(FeedbackE2E, WrongPasswordOffersSignOut) {
    startSignedIn();
    // Only the provider's copy changes, so the password the signed-in app holds no longer matches.
    setVpnAccount([](auto& a) { a.password = "changed-elsewhere"; });
    auto* page = failAndTroubleshoot();
    ASSERT_NE(page, nullptr);
    auto* title = page->findChild<QLabel*>(QStringLiteral("userStatusTitle"));
    ASSERT_TRUE(pumpUntil(
        [&] { return title->text().toStdString() == text("troubleshoot.account.invalid.title"); },
        20s));
    // This title also appears for unpaid accounts, so the title alone does not prove the case; the
    // button leading to the login screen does.
    page->findChild<QPushButton*>(QStringLiteral("buttonPrimary"))->click();
    EXPECT_TRUE(pumpUntil([&] {
        auto* login = findScreen<ui::account::LoginViewController>(window());
        return login && login->isVisible();
    }));
}

// Four tests in two languages give eight runs, each with its own fixture.
INSTANTIATE_TEST_SUITE_P(Languages, FeedbackE2E, ::testing::Values("en", "pl"));

}  // namespace
}  // namespace qox::support
