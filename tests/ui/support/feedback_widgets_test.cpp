/*
 * Runs the feedback screens as real Qt widgets over the same fakes as the model tests. A test sets
 * preferences or posts a connection notification, shows the widget, clicks its buttons by object
 * name and answers the held request, then checks what is visible. Most screens are also saved as
 * images and searched for untranslated string keys, in English and Polish where their text
 * matters.
 */
#include "feedback_test_support.h"
#include "qt_message_capture.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/segue_registry.h"
#include "ui/support/connection_rating.h"
#include "ui/support/dashboard_feedback_controller.h"
#include "ui/support/feedback_container_controller.h"
#include "ui/support/feedback_scenes.h"
#include "ui/support/troubleshoot_view_controller.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace qox::support::test {
namespace {

using State = TroubleshootScreen::State;

QString grabPath(const std::string& name) {
    // Creates the folder when needed and does nothing if it exists. QOX_GRABS_DIR must be a string
    // literal, because the next line joins it to "/" at compile time.
    QDir().mkpath(QStringLiteral(QOX_GRABS_DIR));
    return QStringLiteral(QOX_GRABS_DIR "/") + QString::fromStdString(name) + ".png";
}

// Saves the grab and checks it is not one flat colour.
void grab(QWidget& widget, const std::string& name) {
    // Lets pending layout and paint events run first, so the image shows the settled widget.
    QCoreApplication::processEvents();
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull()) << name;
    ASSERT_TRUE(image.save(grabPath(name))) << name;
    const QColor corner = image.pixelColor(1, 1);
    bool varied = false;
    // Looks at every seventh pixel in both directions and stops at the first that differs from the
    // corner. A 680 by 500 image needs at most 98 by 72, or 7056, samples instead of 340,000.
    for (int y = 0; y < image.height() && !varied; y += 7) {
        for (int x = 0; x < image.width() && !varied; x += 7) {
            varied = image.pixelColor(x, y) != corner;
        }
    }
    EXPECT_TRUE(varied) << name << " is blank";
}

// No raw string key reaches the screen: a key is dotted lower-case words without a space.
bool looksLikeKey(const QString& text) {
    // Needs at least one dot between non-empty parts: "api.unknown.error.message" matches and
    // "Slow" does not. Lower-case text such as "1.5" matches too, so a label showing only that
    // would be reported.
    static const QRegularExpression key(QStringLiteral("^[a-z0-9_-]+(\\.[a-z0-9_-]+)+$"));
    return !text.contains(QLatin1Char(' ')) && key.match(text).hasMatch();
}

void expectLocalized(QWidget& root, const std::string& name) {
    for (auto* label : root.findChildren<QLabel*>()) {
        // Visibility is judged relative to root, so parts hidden on purpose are skipped whether or
        // not root itself is on screen.
        if (!label->isVisibleTo(&root)) continue;
        EXPECT_FALSE(looksLikeKey(label->text())) << name << ": " << label->text().toStdString();
    }
    // QAbstractButton covers radio buttons as well as push buttons, so the rating options are
    // checked too.
    for (auto* button : root.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&root)) continue;
        EXPECT_FALSE(looksLikeKey(button->text())) << name << ": " << button->text().toStdString();
    }
}

struct FeedbackWidgets : ::testing::Test, FeedbackFixture {
    void useLanguage(const std::string& code) { ASSERT_TRUE(localizer->setLanguage(code)); }
    std::unique_ptr<TroubleshootViewController> troubleshootPage() {
        auto page = std::make_unique<TroubleshootViewController>(services.troubleshoot(),
                                                                 SupportTexts(localizer));
        page->resize(680, 500);
        return page;
    }
    void shipReasons() {
        // Puts the real resource file where the bundle of the fixture looks for it, so the sheet
        // is tested with the reasons users get.
        std::ifstream in(QOX_RESOURCES_DIR "/DislikeReasons.json");
        std::ofstream(stores.folder + "/DislikeReasons.json") << in.rdbuf();
    }
};

TEST_F(FeedbackWidgets, TroubleshootStatesInBothLanguages) {
    const std::vector<std::pair<State, const char*>> states = {
        {State::expired, "expired"},
        {State::disabled, "disabled"},
        {State::invalid, "invalid"},
        {State::active, "active"},
        {State::switchToAutomaticProtocol, "switch_protocol"},
        {State::contactSupport, "contact_support"},
    };
    for (const char* language : {"en", "pl"}) {
        useLanguage(language);
        for (const auto& [state, name] : states) {
            // A new page for each state keeps texts and buttons of the previous state from
            // carrying over.
            auto page = troubleshootPage();
            page->show();
            // Sets the state directly, so no login reply is needed to reach it.
            page->screen().show(state);
            const std::string grabName = std::string("troubleshoot_") + name + "_" + language;
            grab(*page, grabName);
            expectLocalized(*page, grabName);
            auto* primary = page->findChild<QPushButton*>(QStringLiteral("buttonPrimary"));
            ASSERT_TRUE(primary);
            EXPECT_TRUE(primary->isVisible()) << grabName;
            auto* secondary = page->findChild<QPushButton*>(QStringLiteral("buttonSecondary"));
            // Only the offer to switch protocol has a second choice; the other five states show
            // the primary button alone.
            EXPECT_EQ(secondary->isVisible(), state == State::switchToAutomaticProtocol)
                << grabName;
        }
    }
}

TEST_F(FeedbackWidgets, TroubleshootChecksWhenShownAndButtonsAct) {
    appPreferences->setOnGoingConnectionId("9");
    auto page = troubleshootPage();
    dashboard::ConnectionStateWatcher::TroubleshootRequest request;
    request.utcProperties = nlohmann::json{{"vpn_state", "failed"}};
    // The request is handed over before the page is shown, because showing it is what starts the
    // account check.
    page->takeRequest(request);
    page->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(loginRequests.size(), 1u);
    auto* checking = page->findChild<QLabel*>(QStringLiteral("troubleshootChecking"));
    // The reply is still held, so the page must say that it is checking; the label goes away once
    // answerLogin delivers the status.
    EXPECT_TRUE(checking->isVisible());
    answerLogin(loginWith({core::User::Status::Expired}));
    EXPECT_FALSE(checking->isVisible());
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("buttonPrimary")),
                      Qt::LeftButton);
    ASSERT_EQ(workspace->openedUrls.size(), 1u);
    // An expired account turns the primary button into a renewal link. Only the path is matched,
    // as the query is not under test here.
    EXPECT_NE(workspace->openedUrls[0].find("/applinks/renew?"), std::string::npos);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("buttonCancel")),
                      Qt::LeftButton);
    EXPECT_EQ(count(TroubleshootScreen::kDismissTroubleshoot), 1u);
    // Shown again for the same attempt: no second check.
    page->hide();
    page->show();
    QCoreApplication::processEvents();
    // loginRequests keeps answered requests, so a count of 1 means that showing the page again
    // sent nothing.
    EXPECT_EQ(loginRequests.size(), 1u);
}

TEST_F(FeedbackWidgets, RatingSheet) {
    shipReasons();
    for (const char* language : {"en", "pl"}) {
        useLanguage(language);
        // The close callback is left unset; the sheet's own result() is checked at the end
        // instead.
        ConnectionRatingForm::Services rating;
        rating.model = services.rating();
        rating.showSwitchServer = [] {};
        ConnectionRating sheet(rating, DislikeReasoner(stores.bundle).loadReasons(),
                               SupportTexts(localizer));
        sheet.show();
        auto options = sheet.findChildren<QRadioButton*>();
        ASSERT_EQ(options.size(), 4);
        // The reasons read in the interface language; the ticket keeps the file's title.
        EXPECT_EQ(options[0]->text(), std::string(language) == "pl"
                                          ? QStringLiteral("Wolne połączenie")
                                          : QStringLiteral("Slow connection"));
        auto* submit = sheet.findChild<QPushButton*>(QStringLiteral("buttonSubmit"));
        // Submitting with nothing chosen shows the error, and choosing an option below hides it
        // again.
        QTest::mouseClick(submit, Qt::LeftButton);
        auto* error = sheet.findChild<QLabel*>(QStringLiteral("errorMessage"));
        EXPECT_TRUE(error->isVisible());
        QTest::mouseClick(options[2], Qt::LeftButton);
        EXPECT_FALSE(error->isVisible());
        EXPECT_FALSE(sheet.messageBox()->placeholderText().isEmpty());
        grab(sheet, std::string("rating_sheet_") + language);
        expectLocalized(sheet, language);
        sheet.messageBox()->setPlainText(QStringLiteral("The site would not load"));
        QTest::mouseClick(submit, Qt::LeftButton);
        // The ticket is unanswered at this point, so the button is off and a second click could
        // not send a duplicate.
        EXPECT_FALSE(submit->isEnabled());
        ASSERT_EQ(tickets.size(), 1u);
        EXPECT_EQ(tickets[0]["message"], "[A website or app did not work] The site would not load");
        answerTicket(ConnectionRatingModel::SubmitTicketAPIResponseModel{3});
        EXPECT_EQ(sheet.result(), ConnectionRatingForm::kResponseOK);
        // The list belongs to the fixture, so without this the second language would find two
        // tickets. The pending queue needs no clearing, as answering has already emptied it.
        tickets.clear();
    }
}

TEST_F(FeedbackWidgets, PromptQuestionsAndGreeting) {
    struct Case {
        const char* name;
        bool due;
        bool achieved;
        // Null for the greeting, which asks no question and so has no text to compare.
        const char* text;
    };
    const std::vector<Case> cases = {
        {"prompt_do", true, false, "connection.feedback.text.desired.outcome"},
        {"prompt_rating", true, true, "connection.feedback.text.rating"},
        {"prompt_greeting", false, false, nullptr},
    };
    for (const char* language : {"en", "pl"}) {
        useLanguage(language);
        for (const auto& c : cases) {
            appPreferences->setOnGoingConnectionId(std::string("a"));
            // The ongoing id is "a" in each row: with no answered id the two differ and the prompt
            // is due, with "a" they match and the greeting shows.
            appPreferences->setLastFeedbackConnectionId(c.due ? std::nullopt
                                                              : std::optional<std::string>("a"));
            preferences->setDesiredOutcomeAchieved(c.achieved);
            // The count keeps growing across rows and languages, so it is read before the
            // controller is built, and only the increase is checked: one for a question, none for
            // a greeting.
            const std::size_t shown = count(DashboardFeedbackController::kFeedbackRatingsShown);
            DashboardFeedbackController prompt(services, SupportTexts(localizer));
            prompt.show();
            EXPECT_EQ(prompt.viewFeedback()->isVisible(), c.due) << c.name;
            EXPECT_EQ(prompt.viewFeedbackGreetings()->isVisible(), !c.due) << c.name;
            EXPECT_EQ(count(DashboardFeedbackController::kFeedbackRatingsShown),
                      shown + (c.due ? 1 : 0));
            if (c.text) {
                EXPECT_EQ(prompt.findChild<QLabel*>(QStringLiteral("feedbackText"))->text(),
                          QString::fromStdString(localizer->string(c.text)));
            }
            grab(prompt, std::string(c.name) + "_" + language);
            expectLocalized(prompt, c.name);
        }
    }
}

TEST_F(FeedbackWidgets, AnAnsweredPromptPaintsInsideAFadingPage) {
    // The dashboard fades its page out when the user changes tabs; the prompt's own fades must
    // be over by then, as Qt cannot paint one effect inside another.
    appPreferences->setOnGoingConnectionId(std::string("a"));
    appPreferences->setLastFeedbackConnectionId(std::nullopt);
    QWidget window;
    window.resize(400, 200);
    auto* page = new QWidget(&window);
    page->resize(400, 200);
    // A child of page, so the effect set on page later also covers the prompt and any effect the
    // prompt still has.
    auto* prompt = new DashboardFeedbackController(services, SupportTexts(localizer), page);
    window.show();
    prompt->findChild<QPushButton*>(QStringLiteral("thumbsUpButton"))->click();
    // Past the greeting's fade too, which drops its effect as it ends.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !prompt->viewFeedback()->isVisible() &&
               prompt->viewFeedbackGreetings()->graphicsEffect() == nullptr;
    }));

    // Capturing starts only after the prompt's fades have ended, so the warnings checked are those
    // from painting the page's own effect.
    test_support::QtMessageCapture capture;
    auto* fade = new QGraphicsOpacityEffect(page);
    fade->setOpacity(1.0);  // the first frame of the fade, drawn straight, not from a copy
    page->setGraphicsEffect(fade);
    window.repaint();  // as the screen paints it, not as a grab renders it
    EXPECT_EQ(capture.warnings(), std::vector<std::string>{});
    EXPECT_TRUE(prompt->viewFeedbackGreetings()->isVisible());
}

TEST_F(FeedbackWidgets, FeedbackButtonFollowsTheConnection) {
    QWidget screen;
    screen.resize(680, 500);
    FeedbackContainerController container(services.container(), stores.center, &screen);
    container.setGeometry(620, 440, 44, 44);
    screen.show();
    EXPECT_FALSE(container.isVisible());
    appPreferences->setOnGoingConnectionId("3");
    // Keeps Connected from opening the prompt by itself, so this test deals with the button alone.
    preferences->setDesiredOutcomeAchieved(true);
    engine::ConnectionInfo connected;
    connected.state = engine::EngineConnectionState::Connected;
    // The payload has to be a ConnectionInfo: std::any hands back only the exact type it holds,
    // without conversion.
    stores.center.post("VPNStateNotification", std::any(connected));
    QCoreApplication::processEvents();
    EXPECT_TRUE(container.isVisible());
    grab(container, "feedback_button");
    // A default ConnectionInfo reads as not connected, so posting it hides the button.
    engine::ConnectionInfo down;
    stores.center.post("VPNStateNotification", std::any(down));
    QCoreApplication::processEvents();
    EXPECT_FALSE(container.isVisible());
}

TEST_F(FeedbackWidgets, ADisconnectWhileTheDashboardIsHiddenStillClosesThePrompt) {
    // Signing out while connected hides the dashboard before the tunnel reports it is down:
    // the next sign-in must not find the old connection's question still open.
    registerFeedbackScenes(services);
    QWidget screen;
    screen.resize(680, 500);
    FeedbackContainerController container(services.container(), stores.center, &screen);
    container.setGeometry(620, 440, 44, 44);
    screen.show();
    appPreferences->setOnGoingConnectionId("4");
    // With the outcome not yet achieved, Connected opens the prompt at once, which is why the
    // scenes had to be registered above.
    preferences->setDesiredOutcomeAchieved(false);
    engine::ConnectionInfo connected;
    connected.state = engine::EngineConnectionState::Connected;
    stores.center.post("VPNStateNotification", std::any(connected));
    QCoreApplication::processEvents();
    // A QPointer turns null when its widget is destroyed, so it can be tested after the prompt has
    // gone, where a plain pointer would dangle.
    QPointer<QWidget> prompt = screen.findChild<QWidget*>("DashboardFeedbackController");
    ASSERT_FALSE(prompt.isNull());

    screen.hide();
    stores.center.post("VPNStateNotification", std::any(engine::ConnectionInfo{}));
    // Waits with the event loop running, since the prompt need not be destroyed by the time post
    // returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompt.isNull(); }));
    // With the screen hidden, isVisible would be false in any case; isHidden shows that the
    // container itself was hidden and will not return with the screen.
    EXPECT_TRUE(container.isHidden());
    // The registry is shared by the whole process, and its scenes were registered with this
    // fixture's services, so they must not remain for later tests.
    kit::SceneRegistry::shared().clear();
}

}  // namespace
}  // namespace qox::support::test
