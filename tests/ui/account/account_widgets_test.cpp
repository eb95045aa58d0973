// The account screens offscreen: each is built, driven by its controls and grabbed to
// ui-grabs/account/. The web views run Qt WebEngine against pages that cannot load.
#include "account/fakes.h"
#include "core/store_test_support.h"
#include "engine/engine_records.h"
#include "event_wait.h"
#include "platform/fake_timer_scheduler.h"
#include "platform/fakes.h"
#include "ui/account/account_scenes.h"
#include "ui/account/addon_dialog.h"
#include "ui/account/login_view_controller.h"
#include "ui/account/oauth_web_view_controller.h"
#include "ui/account/profile_texts.h"
#include "ui/account/profile_view_controller.h"
#include "ui/account/refer_friend_message_controller.h"
#include "ui/account/refer_friend_view_controller.h"
#include "ui/account/setup_devices_controller.h"
#include "ui/account/setup_devices_row.h"
#include "ui/account/sign_in_windows.h"
#include "ui/account/switch_account_view_controller.h"
#include "ui/kit/app_main_tab.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast_view.h"
#include "web_page_ready.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace qox::ui::account {
namespace {

using core::store_test::StoreFixture;

// The localizer is built once and shared by the whole test program, so a language set by one test
// stays set for the next. The tests that switch to "pl" therefore put "en" back before they end.
std::shared_ptr<core::Localizer> localizer() {
    static auto shared =
        std::make_shared<core::Localizer>(std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
    return shared;
}

// Each call wraps the same shared localizer, so an expected text read through texts() is looked up
// in the language set at that moment.
AccountTexts texts() {
    return AccountTexts(localizer());
}

// Saves the widget's look and hands the image back for pixel checks.
QImage grabTo(QWidget* widget, const QString& name) {
    // mkpath also succeeds when the directory is already there, so each grab can call it without a
    // check of its own.
    EXPECT_TRUE(QDir().mkpath(QStringLiteral(QOX_GRABS_DIR)));
    // The picture comes from Qt painting the widget itself, not from the display. It is in
    // physical pixels and carries the device pixel ratio, which pixel checks have to apply.
    const QImage image = widget->grab().toImage();
    EXPECT_TRUE(image.save(QStringLiteral(QOX_GRABS_DIR) + "/" + name + ".png"));
    return image;
}

// Runs the event loop until `done` holds; the deadline only stops a broken test.
bool waitFor(const std::function<bool()>& done, int deadlineMs = 20000) {
    return qox::event_wait::runEventsUntil(done, std::chrono::milliseconds(deadlineMs));
}

// A loopback address where nothing listens: the port was free a moment ago.
QUrl refusedUrl() {
    // Listening without naming a port lets the system pick a free one. The number has to be read
    // before close(), because a server that is not listening reports port 0.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QString("http://127.0.0.1:%1/page").arg(port));
}

// Only the state is filled in; the other fields keep their defaults, so a test that uses this may
// rely on nothing but the state.
engine::ConnectionInfo connectionIn(engine::EngineConnectionState state) {
    engine::ConnectionInfo info;
    info.state = state;
    return info;
}

// Dates and the reply's words follow the interface language, never the system's.
TEST(ProfileTexts, DatesAndReplyWordsFollowTheInterfaceLanguage) {
    // The languages differ in the month's spelling and in both reply words, so a formatter stuck
    // on one language fails on the other row.
    const struct {
        const char* language;
        QString date;
        QString active;
        QString monthly;
    } cases[] = {{"en", "07 Mar 2025", "Active", "Monthly"},
                 {"pl", "07 mar 2025", "Aktywna", "Miesięczny"}};
    for (const auto& entry : cases) {
        // A localizer of its own for each language, not the shared one, so that changing the
        // language here cannot leak into the other tests.
        auto texts = std::make_shared<core::Localizer>(
            std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
        ASSERT_TRUE(texts->setLanguage(entry.language));
        // The locale is passed explicitly, so the expected date does not depend on the machine
        // that runs the test.
        EXPECT_EQ(formatExpiryDate("2025-03-07", QLocale(QString::fromLatin1(entry.language))),
                  entry.date);
        EXPECT_EQ(profileValueText("Active", AccountTexts(texts)), entry.active);
        EXPECT_EQ(profileValueText("Monthly", AccountTexts(texts)), entry.monthly);
        // A word the texts do not know shows as the reply wrote it.
        EXPECT_EQ(profileValueText("Weekly-ish", AccountTexts(texts)), "Weekly-ish");
    }
    // Text that is not a plain year-month-day date comes back unchanged: another field order, a
    // time after the date, an empty text, a word, and 30 February, which has the right form but
    // does not exist.
    for (const std::string text : {"03/07/2025", "2025-03-07T00:00", "", "soon", "2025-02-30"}) {
        EXPECT_EQ(formatExpiryDate(text).toStdString(), text);
    }
}

// The desktop with what happens while it opens a page: the event loop that a slow start (a
// cold web engine) lets turn once, delivering the user's further clicks and keys.
class OpeningDesktop : public platform::FakeWorkspace {
  public:
    // The URL is recorded first and the hook runs before the call returns, so whatever the hook
    // does happens while the caller is still in the middle of opening its page.
    bool openUrl(const std::string& url) override {
        const bool opened = FakeWorkspace::openUrl(url);
        // The exchange empties the hook before it is called, so it runs once per assignment. If
        // the hook's own clicks did open a second page, that nested call would be recorded but
        // would not start the hook again.
        if (auto hook = std::exchange(whileOpening, nullptr)) hook();
        return opened;
    }

    std::function<void()> whileOpening;
};

// A real code grant and a real screen model stand on a fake desktop, recorded alerts and a fake
// clock. The tests drive the widgets and then read the result from openedUrls, while the loading
// view and the page timer move only through timers->advance.
struct SignInWidgetTest : ::testing::Test {
    SignInWidgetTest() {
        qox::account::CodeGrant::Dependencies grantDeps;
        grantDeps.workspace = workspace;
        grantDeps.authorizeTemplate =
            "https://auth.test/realms/QoxVPN/protocol/openid-connect/auth?client_id=apps&"
            "response_type=code&redirect_uri=b2bqoxvpn://apps.test/callback&kc_locale=%@&"
            "ui_locales=%@";
        grantDeps.redirectUri = "b2bqoxvpn://apps.test/callback";
        SignInScreenModel::Dependencies deps;
        deps.grant = std::make_shared<qox::account::CodeGrant>(std::move(grantDeps));
        deps.alerts = alerts;
        deps.timers = timers;
        // The flag is read at each question, not when the model is made, so a test may switch it
        // on after the fixture is built. When it is on, the callback is parked in desktopAnswers,
        // and calling it later plays the desktop's answer.
        deps.askDesktop = [this](std::function<void()> ready) {
            if (!holdDesktopAnswers) return ready();
            desktopAnswers.push_back(std::move(ready));
        };
        model = SignInScreenModel::create(std::move(deps));
    }

    // These initializers run before the constructor's body, which is why the body can already hand
    // the members to the model's dependencies.
    std::shared_ptr<OpeningDesktop> workspace = std::make_shared<OpeningDesktop>();
    std::shared_ptr<qox::account::RecordingAccountAlerts> alerts =
        std::make_shared<qox::account::RecordingAccountAlerts>();
    // The clock has to be declared before the scheduler, which is constructed from it: members are
    // initialized in the order of their declaration.
    platform::FakeClock clock;
    std::shared_ptr<platform::FakeTimerScheduler> timers =
        std::make_shared<platform::FakeTimerScheduler>(clock);
    std::shared_ptr<SignInScreenModel> model;

    // Shows the screen at the main window's size and past its loading view.
    void showPastLoading(LoginViewController& screen) {
        screen.resize(760, 500);
        screen.show();
        // A failed ASSERT leaves only this helper, not the test that called it. Callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE so that they stop as well.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        // Three seconds of fake time end the loading view without any real waiting; the events are
        // then run so that the screen has settled when the test goes on.
        timers->advance(std::chrono::seconds(3));
        QCoreApplication::processEvents();
    }
    // Off: the desktop names its browser at once; on: each answer waits until the test gives it.
    bool holdDesktopAnswers = false;
    std::vector<std::function<void()>> desktopAnswers;
};

// Follows the screen from its loading view through the carousel to the click that opens the
// browser, in the order a user meets them.
TEST_F(SignInWidgetTest, LoadingThenRevealedWithEachPageShowingItsOwnTexts) {
    LoginViewController screen(model, texts());
    screen.resize(760, 500);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    EXPECT_TRUE(screen.loadingView()->isVisible());
    EXPECT_FALSE(screen.loginView()->isVisible());
    grabTo(&screen, "sign-in-loading");

    // Only the fake clock moves here. The same three seconds are what showPastLoading uses to get
    // the other tests past this point.
    timers->advance(std::chrono::seconds(3));
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen.loadingView()->isVisible());
    ASSERT_TRUE(screen.loginView()->isVisible());

    // Every page carries its own title, whichever page is current.
    const QStringList expected = {texts()("onboarding.title.one"), texts()("onboarding.title.two"),
                                  texts()("onboarding.title.three")};
    for (int page = 0; page < 3; ++page) {
        // The search starts at the page, not at the screen: the pages use the same object name for
        // their titles, so a search from the screen could keep returning one page's label.
        auto* title = screen.carousel()->widget(page)->findChild<QLabel*>("label_title");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), expected[page]);
    }
    // Without this, three pages with the same title would pass the loop above.
    EXPECT_NE(expected[0], expected[1]);

    // The page dots jump; the timer moves on from there.
    QTest::mouseClick(screen.findChild<QPushButton*>("btnDot3"), Qt::LeftButton);
    EXPECT_EQ(screen.carousel()->currentIndex(), 2);
    // Five fake seconds are one step of the page timer. From index 2, the last of three pages, the
    // step wraps round to 0.
    timers->advance(std::chrono::seconds(5));
    EXPECT_EQ(screen.carousel()->currentIndex(), 0);
    // The slide runs in real time, unlike the page timer, so it needs the event loop. The grab
    // below would otherwise catch two pages halfway across.
    ASSERT_TRUE(waitFor([&] { return !screen.carousel()->isSliding(); }, 5000));

    const QImage revealed = grabTo(&screen, "sign-in-revealed");
    const QPoint buttonCentre =
        screen.signInButton()->mapTo(&screen, screen.signInButton()->rect().center());
    // Widget positions are logical and image positions physical, so both the centre and the shift
    // of 40 to the left are scaled. With a ratio of 2, a centre of (380, 400) is read at (760 -
    // 80, 800) = (680, 800).
    const QColor button = revealed.pixelColor(buttonCentre * revealed.devicePixelRatio() -
                                              QPoint(40, 0) * revealed.devicePixelRatio());
    // Blue has to lead red by more than 60, which a grey or white pixel, with its channels about
    // equal, cannot do. An exact colour is not asked for.
    EXPECT_GT(button.blue(), button.red() + 60) << "the sign-in button is the accent blue";

    // The click opens the browser and the button stays usable.
    QTest::mouseClick(screen.signInButton(), Qt::LeftButton);
    // The fixture's desktop answers at once, so the page has been opened by the time the click
    // returns and no wait is needed.
    ASSERT_EQ(workspace->openedUrls.size(), 1u);
    EXPECT_NE(workspace->openedUrls[0].find("code_challenge_method=S256"), std::string::npos);
    EXPECT_TRUE(screen.signInButton()->isEnabled());
}

// While the launch check or an account request runs, the buttons wait and the progress shows.
TEST_F(SignInWidgetTest, TheBusyStateDisablesTheButtonsAndShowsProgress) {
    for (const char* language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(localizer()->setLanguage(language).ok());
        // The model belongs to the fixture and outlives each screen, so the second language starts
        // from the state that the end of the first pass left behind.
        LoginViewController screen(model, texts());
        ASSERT_NO_FATAL_FAILURE(showPastLoading(screen));
        auto* signUp = screen.findChild<QPushButton*>("btnSignUp");
        auto* progress = screen.findChild<QWidget*>("activityIndicator");
        ASSERT_TRUE(signUp && progress);
        EXPECT_TRUE(screen.signInButton()->isEnabled());
        EXPECT_FALSE(progress->isVisible());

        // The three calls together show that a request in process outweighs hideActivityIndicator:
        // the progress stays visible although hiding it was asked for last.
        model->setRequestInProcess(true);
        model->setEnableAuthentication(false);
        model->hideActivityIndicator();
        EXPECT_FALSE(screen.signInButton()->isEnabled());
        EXPECT_FALSE(signUp->isEnabled());
        EXPECT_TRUE(progress->isVisible());
        // The language is part of the file name, so the second pass does not overwrite the picture
        // of the first.
        grabTo(&screen, QStringLiteral("sign-in-busy-%1").arg(language));

        // Both flags are turned back, which frees the buttons, ends the progress and leaves the
        // shared model ready for the next pass.
        model->setRequestInProcess(false);
        model->setEnableAuthentication(true);
        EXPECT_TRUE(screen.signInButton()->isEnabled());
        EXPECT_TRUE(signUp->isEnabled());
        EXPECT_FALSE(progress->isVisible());
    }
    ASSERT_TRUE(localizer()->setLanguage("en").ok());
}

// While the sign-in opens its page the button says so and takes no click or Return; afterwards
// it is the sign-in button again.
TEST_F(SignInWidgetTest, WhileTheSignInOpensTheButtonIsBusyAndStartsNoOther) {
    for (const char* language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(localizer()->setLanguage(language).ok());
        // The workspace is shared by both passes; clearing its list lets the count of 1 below
        // stand for this pass alone.
        workspace->openedUrls.clear();
        LoginViewController screen(model, texts());
        ASSERT_NO_FATAL_FAILURE(showPastLoading(screen));
        QPushButton* button = screen.signInButton();
        button->setFocus();
        QString busyText;
        bool busyEnabled = true;
        // This runs inside the click further down, while the page is being opened. The button's
        // state is copied out here because it is over by the time the click returns. Return is
        // sent to the button and to the window as well, so that a key handled by the window would
        // be noticed too; a second sign-in would show as a second opened URL.
        workspace->whileOpening = [&] {
            busyText = button->text();
            busyEnabled = button->isEnabled();
            grabTo(&screen, QStringLiteral("sign-in-starting-%1").arg(language));
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::keyClick(button, Qt::Key_Return);
            QTest::keyClick(&screen, Qt::Key_Return);
        };
        // The click returns only after the page was opened and the hook has run, so the checks
        // that follow can look at the result at once.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(workspace->openedUrls.size(), 1u);
        EXPECT_FALSE(busyEnabled);
        EXPECT_EQ(busyText, texts()("login.starting"));
        // If both keys gave the same text, the check above would hold even for a button that never
        // changed.
        EXPECT_NE(busyText, texts()("login"));
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(button->text(), texts()("login"));
        // No callback arrives for the opened page, so the sign-in is ended by hand before the next
        // language begins.
        model->cancelSignIn();
    }
    ASSERT_TRUE(localizer()->setLanguage("en").ok());
}

// While the desktop is slow to name its browser the button stays busy and takes no click or
// Return; the answer opens the page, and one that comes after a cancel opens nothing.
TEST_F(SignInWidgetTest, WhileTheDesktopThinksTheButtonIsBusyAndALateAnswerAfterACancelIsDropped) {
    // From here on the fixture keeps each answer in desktopAnswers until the test calls it.
    holdDesktopAnswers = true;
    for (const char* language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(localizer()->setLanguage(language).ok());
        workspace->openedUrls.clear();
        // The answers are picked by position below, so each pass has to begin with an empty list.
        desktopAnswers.clear();
        LoginViewController screen(model, texts());
        ASSERT_NO_FATAL_FAILURE(showPastLoading(screen));
        QPushButton* button = screen.signInButton();
        button->setFocus();

        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->text(), texts()("login.starting"));
        grabTo(&screen, QStringLiteral("sign-in-asking-desktop-%1").arg(language));
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(&screen, Qt::Key_Return);
        // One question for four inputs: the second click and both Return keys did not start
        // another sign-in, and no page opens before the answer.
        ASSERT_EQ(desktopAnswers.size(), 1u);
        EXPECT_TRUE(workspace->openedUrls.empty());
        // Calling the parked callback is the desktop's answer. It runs the rest of the start
        // straight through, so the page is open and the button free when it returns.
        desktopAnswers.at(0)();
        EXPECT_EQ(workspace->openedUrls.size(), 1u);
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(button->text(), texts()("login"));

        // A new click asks the desktop again and does not reuse the earlier answer, hence a second
        // entry in the list.
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(desktopAnswers.size(), 2u);
        model->cancelSignIn();
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(button->text(), texts()("login"));
        // The answer belongs to a sign-in that was cancelled before it came. The count of opened
        // pages stays at 1, the one from the first click, and the button is left as it was.
        desktopAnswers.at(1)();
        EXPECT_EQ(workspace->openedUrls.size(), 1u);
        EXPECT_TRUE(button->isEnabled());
    }
    ASSERT_TRUE(localizer()->setLanguage("en").ok());
}

// The windows of a sign-in that ends all go, without being asked to close: an embedded page
// answers a close with a cancel of the sign-in that is ending it.
TEST(SignInWindowsTest, EveryWindowOfTheSignInGoesWhenItEnds) {
    // A window that refuses to close and counts each attempt. If closeAll went through close(),
    // the count would rise and the window would stay on the screen, so both checks below would
    // fail.
    struct CancelsOnClose : QWidget {
        explicit CancelsOnClose(int& cancels) : cancels_(cancels) {}
        void closeEvent(QCloseEvent* event) override {
            ++cancels_;
            event->ignore();
        }
        // Refers to the test's own counter, which is declared before the windows and so is still
        // there for as long as they are.
        int& cancels_;
    };
    int cancels = 0;
    SignInWindows windows;
    // A null window is turned down and not counted, which is how a caller learns that nothing came
    // up.
    EXPECT_FALSE(windows.add(nullptr)) << "nothing showed";
    // QPointer turns null when its widget is deleted, so the test can ask whether the window is
    // gone without touching freed memory.
    QPointer<QWidget> first = new CancelsOnClose(cancels);
    QPointer<QWidget> second = new CancelsOnClose(cancels);
    for (QWidget* window : {first.data(), second.data()}) {
        window->show();
        EXPECT_TRUE(windows.add(window));
    }
    EXPECT_EQ(windows.openCount(), 2);
    windows.closeAll();
    EXPECT_EQ(windows.openCount(), 0);
    // Right after closeAll the window may be deleted or merely hidden; either one is enough for
    // the user, and the deletion itself is checked further down.
    EXPECT_FALSE(first && first->isVisible());
    // Deleted once the event loop turns; outside one, as here, deletions are run by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull() && second.isNull());
    EXPECT_EQ(cancels, 0);
    // Nothing is left to close, and a second call has to cope with an empty set.
    windows.closeAll();
}

// Each page change slides the row of pages for 0.4 s and ends exactly on the page, with its
// dot the dark one; a dot of the page in view, the wheel and the timer's wrap are covered too.
TEST_F(SignInWidgetTest, PagesSlideAndEndExactlyOnTheirPageWithItsDotDark) {
    LoginViewController screen(model, texts());
    ASSERT_NO_FATAL_FAILURE(showPastLoading(screen));
    OnboardingCollectionView* carousel = screen.carousel();
    ASSERT_EQ(carousel->count(), 3);
    const int width = carousel->width();
    ASSERT_GT(width, 0);
    int slidesFinished = 0;
    // Counts the slides that reach their end, which lets the test wait for one particular slide
    // and compare the total at the close.
    carousel->onSlideFinished = [&] { ++slidesFinished; };

    // The order matters, as each step starts on the page where the one before it ended: the timer
    // goes from 0 to 1, the second dot stays on 1, the third goes to 2, and the timer wraps to 0.
    // Only the second step has nowhere to go and so must not slide.
    const struct {
        const char* action;  // "timer" or the dot clicked
        int page;
        bool slides;
    } steps[] = {
        {"timer", 1, true}, {"btnDot2", 1, false}, {"btnDot3", 2, true}, {"timer", 0, true}};
    for (const auto& step : steps) {
        // Remembering the count before the step makes the wait below one for this slide, not for
        // an earlier one.
        const int finishedBefore = slidesFinished;
        // Real time, because the slide is real; the five seconds passed to the fake timers add
        // nothing to it.
        QElapsedTimer elapsed;
        elapsed.start();
        if (std::string(step.action) == "timer") {
            timers->advance(std::chrono::seconds(5));
        } else {
            QTest::mouseClick(screen.findChild<QPushButton*>(step.action), Qt::LeftButton);
        }
        EXPECT_EQ(carousel->currentIndex(), step.page) << step.action;
        EXPECT_EQ(carousel->isSliding(), step.slides) << step.action;
        if (step.slides) {
            // The row rests at minus the page number times the width: with a width of 700, page 2
            // rests at -1400. Directly after the change it must not be there yet, or the page
            // would have jumped.
            EXPECT_NE(carousel->offset(), -step.page * width) << "not a jump";
            ASSERT_TRUE(waitFor([&] { return slidesFinished > finishedBefore; }, 5000));
            // The 50 ms of tolerance let a slide end slightly early by the timer's resolution:
            // with a length of 400 ms, 350 measured ms pass.
            EXPECT_GE(elapsed.elapsed(), OnboardingCollectionView::kSlideMilliseconds - 50);
        }
        // Checked for the step that does not slide as well, where the row must not have moved at
        // all.
        EXPECT_EQ(carousel->offset(), -step.page * width) << step.action;
        // The dots are named from 1 and the pages counted from 0, so page 2 belongs to btnDot3.
        // The colour has to be present on that dot and absent from the other two.
        for (int dot = 0; dot < 3; ++dot) {
            const QString style =
                screen.findChild<QPushButton*>(QString("btnDot%1").arg(dot + 1))->styleSheet();
            // The current dot is in the accent colour, which stands out on the background.
            EXPECT_EQ(style.contains(kit::Theme::named("Accent").name()), dot == step.page)
                << step.action << dot;
        }
    }
    // Three of the four steps slide; a higher count would mean that the click on the current
    // page's dot had started a slide of its own.
    EXPECT_EQ(slidesFinished, 3);

    // The wheel over the carousel moves nothing.
    QWheelEvent wheel(QPointF(10, 10), carousel->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(-240, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // The event is a sideways scroll of -240, two notches of an ordinary wheel. sendEvent delivers
    // it before it returns, so a reaction would already show in the checks that follow.
    QCoreApplication::sendEvent(carousel, &wheel);
    EXPECT_EQ(carousel->currentIndex(), 0);
    EXPECT_FALSE(carousel->isSliding());
    EXPECT_EQ(carousel->offset(), 0);
}

// The profile reply of user "vpn-main" with the billing cycle and status given.
auto profileReply(const std::string& billingCycle, const std::string& status,
                  nlohmann::json activeAddons = nlohmann::json::array()) {
    // The reply goes through the real decoder, so what comes back can be an error, and callers
    // check ok() before they take the value. The add-ons default to an empty array, which stands
    // for an account without any. The expiry date is the same in each reply, so expected texts can
    // be written out.
    return qox::account::ProfileModel::Profile::decode(nlohmann::json{
        {"body",
         {{"client_name", "A"},
          {"active_addons", std::move(activeAddons)},
          {"email", "ada@qox.test"},
          {"phone_number", ""},
          {"signup_date", "2024-01-01"},
          {"billing_cycle", billingCycle},
          {"expiry_date", "2025-03-07"},
          {"status", status},
          {"client_type", "paid"},
          {"payment_gateway",
           {{"name", "Card"}, {"recurring_gateway", 1}, {"auto_recurring", 1}, {"sku", "s"}}},
          {"vpn_username", "vpn-main"}}}});
}

// The shared ground for the screens that read stored accounts and the signed-in user. Changing
// `user` or `preferences` in a test acts on the same stores that the models were given.
struct StoresWidgetTest : ::testing::Test {
    // Only the name and the status are set, as these are what the account sheet's test looks at.
    static qox::account::VPNAccount account(const std::string& name, const std::string& status) {
        qox::account::VPNAccount out;
        out.username = name;
        out.status = status;
        return out;
    }

    // Declared first because the user and the preferences are built from it; it is also destroyed
    // last, after them.
    StoreFixture stores;
    std::shared_ptr<core::User> user = stores.user();
    std::shared_ptr<core::PreservedPreferences> preferences =
        std::make_shared<core::PreservedPreferences>(stores.defaults, stores.user(), stores.center);
};

// Both callbacks write to one list, so a single comparison shows the order of the calls and that
// no other came.
struct RecordingSelection : qox::account::AccountSelectionDelegate {
    void didSelectAccount(const qox::account::VPNAccount& account) override {
        calls.push_back("select " + account.username);
    }
    void didCancelAccountSelection() override { calls.push_back("cancel"); }
    std::vector<std::string> calls;
};

TEST_F(StoresWidgetTest, TheAccountSheetMarksTheAccountInUseAndHandsOnTheChoice) {
    // The accounts are stored before the sheet is built, with three different statuses. The row
    // order of this list is what the test's row numbers refer to.
    preferences->setVpnAccounts(std::vector<qox::account::VPNAccount>{
        account("vpn-main", "active"), account("vpn-old", "expired"),
        account("vpn-off", "disabled")});
    // This name is what makes row 0 the account in use, the one that cannot be switched to.
    user->setVpnUsername("vpn-main");
    auto delegate = std::make_shared<RecordingSelection>();
    SwitchAccountViewController sheet(
        std::make_shared<qox::account::SwitchAccountModel>(preferences, user), texts());
    sheet.setDelegate(delegate);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    ASSERT_EQ(sheet.tableView()->count(), 3);
    // No row has been chosen yet, so there is nothing to switch to.
    EXPECT_FALSE(sheet.switchButton()->isEnabled());

    sheet.tableView()->setCurrentRow(0);
    EXPECT_FALSE(sheet.switchButton()->isEnabled()) << "the account in use";
    sheet.tableView()->setCurrentRow(1);
    EXPECT_TRUE(sheet.switchButton()->isEnabled());
    // The row's content is a widget set on the list item, so the label has to be looked up through
    // itemWidget. The stored status "expired" is shown as words of the interface.
    auto* status =
        sheet.tableView()->itemWidget(sheet.tableView()->item(1))->findChild<QLabel*>("userStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), "Account Expired");
    grabTo(&sheet, "account-sheet");

    // The choice reaches the delegate and the sheet goes away by itself. The list holds only the
    // selection, so leaving this way does not also report a cancel.
    QTest::mouseClick(sheet.switchButton(), Qt::LeftButton);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"select vpn-old"});
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(StoresWidgetTest, TheProfileShowsTheReplyAndItsLogoutSignsOut) {
    int signOuts = 0;
    // Nothing is fetched in this test: the model gets no source for a reply, and the test hands
    // one over through showProfile.
    auto store = std::make_shared<qox::account::ProfileModel>(nullptr, user);
    // The order is the store, the preferences, the sign-out action, the member-area action and the
    // timers. The last two are left empty, as this test uses neither.
    auto model = ProfileScreenModel::create({store, preferences, [&] { ++signOuts; }, {}, {}});
    ProfileViewController profile(model, texts(), stores.center);
    profile.resize(760, 500);
    profile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&profile));
    // Until a reply is shown, the field holds a placeholder and not an empty text.
    EXPECT_EQ(profile.findChild<QLabel*>("email")->text(), "---");

    user->setVpnUsername("vpn-main");
    // The billing cycle is given in small letters and has to appear as "Annually", so the reply's
    // word is not simply copied to the screen.
    auto reply = profileReply("annually", "expired");
    ASSERT_TRUE(reply.ok()) << reply.error().localizedDescription;
    model->showProfile(reply.value());
    QCoreApplication::processEvents();
    EXPECT_EQ(profile.findChild<QLabel*>("email")->text(), "ada@qox.test");
    EXPECT_EQ(profile.findChild<QLabel*>("username")->text(), "vpn-main");
    EXPECT_EQ(profile.findChild<QLabel*>("billingCycle")->text(), "Annually");
    EXPECT_EQ(profile.findChild<QLabel*>("lblExpire")->text(), texts()("profile.expires"));
    grabTo(&profile, "profile");

    // A change of the sign-in state empties the texts.
    user->setLoggedIn(false);
    // The test waits for the change because the view need not have handled it by the time
    // setLoggedIn returns.
    EXPECT_TRUE(waitFor([&] { return profile.findChild<QLabel*>("email")->text().isEmpty(); }));

    // The button only calls the action handed to the model, which is counted here. The window
    // staying open shows that closing is not part of that action.
    QTest::mouseClick(profile.logoutButton(), Qt::LeftButton);
    EXPECT_EQ(signOuts, 1);
    EXPECT_TRUE(profile.isVisible()) << "signing out does not quit";
}

// The whole profile: the fields, the copy of the user name with its passing note, the add-on
// table, the member-area and switch-user buttons.
TEST_F(StoresWidgetTest, TheCompleteProfileCopiesTheUserNameListsAddonsAndOffersItsButtons) {
    // The note about the copied name is timed by this clock, so the test can let it pass without
    // waiting.
    platform::FakeClock clock;
    auto timers = std::make_shared<platform::FakeTimerScheduler>(clock);
    int memberAreaOpened = 0;
    auto store = std::make_shared<qox::account::ProfileModel>(nullptr, user);
    auto model = ProfileScreenModel::create(
        {store, preferences, [] {}, [&] { ++memberAreaOpened; }, timers});
    ProfileViewController profile(model, texts(), stores.center);
    profile.resize(760, 640);
    profile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&profile));
    EXPECT_FALSE(profile.copyUsernameButton()->isVisible()) << "nothing to copy in \"---\"";
    EXPECT_FALSE(profile.switchUserButton()->isVisible());

    user->setVpnUsername("vpn-main");
    // An active account without add-ons: the section is there, with its label in place of an empty
    // table.
    auto reply = profileReply("monthly", "active");
    ASSERT_TRUE(reply.ok()) << reply.error().localizedDescription;
    model->showProfile(reply.value());
    ASSERT_TRUE(profile.addonsSection()->isVisible()) << "a B2C account has the add-on section";
    EXPECT_FALSE(profile.addonsTableView()->isVisible()) << "no add-ons to list";
    EXPECT_TRUE(profile.findChild<QLabel*>("noAddonsLabel")->isVisible());

    // The second add-on covers the fallbacks: "soon" is no date and is shown as it stands, and the
    // empty status becomes "---". The first has a proper date and a status that is put into words.
    auto withAddons = profileReply(
        "monthly", "active",
        nlohmann::json::array(
            {{{"title", "Dedicated IP"}, {"expiry", "2025-03-07"}, {"status", "active"}},
             {{"title", "Port forwarding"}, {"expiry", "soon"}, {"status", ""}}}));
    ASSERT_TRUE(withAddons.ok()) << withAddons.error().localizedDescription;
    model->showProfile(withAddons.value());
    // The button follows this observable directly, so it is already visible when the call returns.
    model->shouldShowSwitchUserButton.set(true);
    ASSERT_TRUE(profile.addonsTableView()->isVisible());
    EXPECT_FALSE(profile.findChild<QLabel*>("noAddonsLabel")->isVisible());
    ASSERT_EQ(profile.addonsTableView()->rowCount(), 2);
    // The expected date is made by the same function with its default locale, so the comparison
    // holds in whatever language the test runs.
    const struct {
        int row;
        int column;
        QString text;
    } cells[] = {{0, 0, "Dedicated IP"},
                 {0, 1, formatExpiryDate("2025-03-07")},
                 {0, 2, "Active"},
                 {1, 1, "soon"},
                 {1, 2, "---"}};
    for (const auto& cell : cells) {
        EXPECT_EQ(profile.addonsTableView()->item(cell.row, cell.column)->text(), cell.text)
            << cell.row << "," << cell.column;
    }

    ASSERT_TRUE(profile.copyUsernameButton()->isVisible());
    QTest::mouseClick(profile.copyUsernameButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "vpn-main");
    EXPECT_TRUE(profile.usernameCopiedLabel()->isVisible());
    grabTo(&profile, "profile-complete");
    // Moving the clock by exactly the note's stay has to be enough to hide it; the timer fires
    // inside this call.
    timers->advance(ProfileScreenModel::kUsernameCopiedStay);
    EXPECT_FALSE(profile.usernameCopiedLabel()->isVisible());

    ASSERT_TRUE(profile.memberAreaButton()->isVisible()) << "GroupA, or no group drawn yet";
    QTest::mouseClick(profile.memberAreaButton(), Qt::LeftButton);
    EXPECT_EQ(memberAreaOpened, 1);
    // The button is removed through the observable while the screen is open, so the view has to
    // follow later changes and not only the value it started with.
    model->hideMemberAreaButton.set(true);
    EXPECT_FALSE(profile.memberAreaButton()->isVisible());

    int sheetsAsked = 0;
    // The profile does not open the account sheet itself. It posts this notification and leaves
    // the sheet to whoever listens, so the test counts posts and looks for no window.
    auto observer =
        stores.center.addScopedObserver(ProfileViewController::kShowVPNAccounts,
                                        [&](const platform::Notification&) { ++sheetsAsked; });
    ASSERT_TRUE(profile.switchUserButton()->isVisible());
    QTest::mouseClick(profile.switchUserButton(), Qt::LeftButton);
    EXPECT_EQ(sheetsAsked, 1);
}

TEST(ReferFriendWidgetTest, CopyPutsTheLinkOnTheClipboardAndShowsTheToast) {
    platform::FakeClock clock;
    auto timers = std::make_shared<platform::FakeTimerScheduler>(clock);
    auto workspace = std::make_shared<platform::FakeWorkspace>();
    // The model is given only the base address and no source for a referral link, so there is none
    // until the test sets one.
    auto model = ReferFriendModel::create({nullptr, nullptr, nullptr, "https://www.qox.test", {}});
    StoreFixture stores;
    int backs = 0;
    QWidget window;
    window.resize(760, 500);
    // The window owns the screen and deletes it. As the window is declared after the stores, the
    // model and the timers, it goes first, while these are still there.
    auto* screen = new ReferFriendViewController(
        {model, workspace, timers, "https://www.qox.test/us/en/home/renewal", [&] { ++backs; }},
        texts(), stores.center, &window);
    // The screen sits in the window without a layout, so it has to be sized by itself; resizing
    // the window alone would not do it.
    screen->resize(760, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.findChild<QPushButton*>("copyLinkButton"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://www.qox.test/");
    model->referralLink.set(std::string("https://r.qox.test/abc"));
    QTest::mouseClick(window.findChild<QPushButton*>("copyLinkButton"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://r.qox.test/abc");
    kit::ToastView* toast = nullptr;
    // The toast is recognised by its C++ type, since the test knows no object name for it. The
    // copy was clicked twice; should more than one toast exist, the last one found is used.
    for (auto* child : window.findChildren<QWidget*>()) {
        if (auto* candidate = dynamic_cast<kit::ToastView*>(child)) toast = candidate;
    }
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->messageLabel()->text(), texts()("Link Copied"));
    // The fade runs in real time. Waiting for full opacity keeps the grab from showing a
    // half-transparent toast.
    ASSERT_TRUE(waitFor([&] {  // the toast's fade-in
        const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect());
        return effect && effect->opacity() >= 1.0;
    }));
    grabTo(&window, "refer-a-friend-toast");

    // Both clicks go through the same workspace, so their order decides which URL stands at index
    // 0 and which at index 1.
    QTest::mouseClick(window.findChild<QPushButton*>("inviteViaEmailButton"), Qt::LeftButton);
    QTest::mouseClick(window.findChild<QPushButton*>("lblLearn"), Qt::LeftButton);
    ASSERT_EQ(workspace->openedUrls.size(), 2u);
    // rfind with a start of 0 can match only at the very beginning, so this checks the prefix and
    // leaves the translated subject out of it.
    EXPECT_EQ(workspace->openedUrls[0].rfind("mailto:?subject=", 0), 0u);
    EXPECT_EQ(workspace->openedUrls[1], "https://www.qox.test/us/en/home/renewal");
    QTest::mouseClick(window.findChild<QPushButton*>("backButton"), Qt::LeftButton);
    EXPECT_EQ(backs, 1);

    // A sign-in keeps the link on show; signing out takes it away, so the next login never
    // sees or copies it.
    stores.user()->setLoggedIn(true);
    // Runs the events that the sign-in may have queued. Without it the next check could pass only
    // because the change had not arrived yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.findChild<QLabel*>("referralLink")->text(), "https://r.qox.test/abc");
    stores.user()->setLoggedIn(false);
    EXPECT_TRUE(
        waitFor([&] { return window.findChild<QLabel*>("referralLink")->text().isEmpty(); }));
    // The copy has to follow the emptied link too and fall back to the base address, or the link
    // of the former user would still reach the clipboard.
    QTest::mouseClick(window.findChild<QPushButton*>("copyLinkButton"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://www.qox.test/");
}

// The state comes from a second thread, as the engine sends it, while widgets may be touched only
// on the GUI thread. The test checks that the banner still follows it.
TEST(ReferFriendBannerWidgetTest, TheEnginesStateFromItsThreadHidesTheBannerOnTheGuiThread) {
    StoreFixture stores;
    QWidget dashboard;
    dashboard.resize(400, 80);
    auto* banner = new ReferAFriendMessageController(
        std::make_shared<ReferFriendBannerModel>(
            [](const std::string& key) { return localizer()->string(key); }, nullptr,
            stores.center),
        stores.center, &dashboard);
    banner->resize(400, 60);
    dashboard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    EXPECT_TRUE(banner->isVisible());
    // Only a part of the label is compared, so the text may stand among other words or markup.
    EXPECT_TRUE(
        banner->messageLabel()->text().contains(texts()("dashboard.refer.a.friend.button.text")));
    grabTo(&dashboard, "refer-a-friend-banner");

    // The post happens on the new thread and is over after join(). The wait then turns the GUI
    // thread's event loop, where the banner can take up the change.
    std::thread sdk([&] {
        stores.center.post(engine::notification::kVPNStateNotification,
                           std::any(connectionIn(engine::EngineConnectionState::Connecting)));
    });
    sdk.join();
    EXPECT_TRUE(waitFor([&] { return !banner->isVisible(); }));
    // The same notification, now from the GUI thread and with another state, brings the banner
    // back: hiding it was not final.
    stores.center.post(engine::notification::kVPNStateNotification,
                       std::any(connectionIn(engine::EngineConnectionState::Connected)));
    EXPECT_TRUE(waitFor([&] { return banner->isVisible(); }));

    // Emptying the record first means that the last post found below must have come from the click
    // and not from the state changes above.
    stores.posts.clear();
    QTest::mouseClick(banner, Qt::LeftButton);
    ASSERT_FALSE(stores.posts.empty());
    EXPECT_EQ(stores.posts.back().name, kit::AppMainViewController::kAppShowController);

    // On a real display the release goes to whoever took the press: the banner, never its text.
    EXPECT_EQ(banner->childAt(banner->messageLabel()->geometry().center()), nullptr);
    // The middle of the banner in its own coordinates; the event also needs the matching position
    // on the screen, which mapToGlobal gives.
    const QPointF inside(banner->rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, inside, banner->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // A new mouse event starts out accepted. Ignoring it first makes the final check mean
    // something: it holds only if the banner accepted the press.
    press.ignore();
    QApplication::sendEvent(banner, &press);
    EXPECT_TRUE(press.isAccepted());
}

// A listed device shows the icon of the current appearance and opens only a single link.
TEST(SetupDevicesWidgetTest, ADeviceRowFollowsTheAppearanceAndOpensOnlyOneLink) {
    // A tiny but real PNG is made in memory and encoded as Base64, so the test needs no image file
    // and knows that the data can be decoded.
    QImage dot(2, 2, QImage::Format_ARGB32);
    dot.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    dot.save(&buffer, "PNG");
    const std::string image = png.toBase64().toStdString();

    // The row is told two things apart from each other: the function answers whether it is dark
    // now, and the observable says when to ask again.
    bool dark = true;
    platform::Observable<std::string> appearance{"dark"};
    std::vector<std::string> opened;
    SetupDevicesRow row([&](const std::string& url) { opened.push_back(url); },
                        [&] { return dark; }, appearance);
    // After the link and the name come the dark icon and then the light one. Only the dark one is
    // a valid image, so whether an icon is present tells which of the two was used.
    row.setObjectValue(
        SetupDevicesRow::Device{"https://qox.test/windows", "Windows", image, "bm90IGFuIGltYWdl"});
    EXPECT_FALSE(row.iconImage().isNull()) << "the dark icon";
    // The answer has to change before the observable is set, because the row asks for it while it
    // handles that change.
    dark = false;
    appearance.set("light");
    EXPECT_TRUE(row.iconImage().isNull()) << "the light data is no image";
    dark = true;
    // Qt's ordinary Base64 decoding skips characters that do not belong, so the broken text would
    // still give the image. An empty icon shows that the row decodes strictly.
    row.setObjectValue(SetupDevicesRow::Device{"https://qox.test/windows", "Windows",
                                               image.substr(0, 8) + "\n" + image.substr(8), ""});
    EXPECT_TRUE(row.iconImage().isNull()) << "strict Base64: a line break is refused";

    auto* open = row.findChild<QPushButton*>("deviceOpen");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "Windows");
    QTest::mouseClick(open, Qt::LeftButton);
    // The new address has words in front of the link, so it is not a link alone and the click must
    // do nothing. The list below keeps only the entry of the first click.
    row.setObjectValue(SetupDevicesRow::Device{"see https://qox.test/mac", "Mac", image, image});
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{"https://qox.test/windows"});
}

TEST(SetupDevicesWidgetTest, EachPlatformButtonOpensItsPage) {
    std::vector<std::string> opened;
    std::vector<std::string> devicePages;
    // The two callbacks take different things: the platform buttons hand over a path, the listed
    // devices a complete address.
    SetupDevicesController screen([&](const std::string& path) { opened.push_back(path); },
                                  [&](const std::string& url) { devicePages.push_back(url); },
                                  texts());
    screen.resize(760, 500);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    // The buttons are clicked in the order of their numbers, so the list below also fixes which
    // number opens what: platform3, for example, is "/android-tv".
    for (int tag = 0; tag < 6; ++tag) {
        QTest::mouseClick(screen.findChild<QPushButton*>(QString("platform%1").arg(tag)),
                          Qt::LeftButton);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"/windows", "/android", "/ios", "/android-tv",
                                                "/chrome", "/firefox"}));
    const auto description = screen.findChild<QLabel*>("lblDesp")->text();
    EXPECT_TRUE(description.contains("font-weight:bold")) << description.toStdString();
    grabTo(&screen, "devices");

    // The device list shows what `content` holds: nothing until a list is given, a row per
    // device then, each opening its own page.
    auto* list = screen.findChild<QWidget*>("deviceList");
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isVisible());
    // Setting the observable builds the rows before the call returns, so they can be looked up
    // directly afterwards.
    screen.content.set(std::vector<SetupDevicesController::Device>{
        {"https://qox.test/linux", "Linux", "", ""}, {"https://qox.test/tv", "TV", "", ""}});
    const auto rows = list->findChildren<QWidget*>(QStringLiteral("setupDevicesRow"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(list->isVisible());
    // Clicking the second row has to open the second address only, which shows that each button is
    // tied to its own device.
    QTest::mouseClick(rows[1]->findChild<QPushButton*>("deviceOpen"), Qt::LeftButton);
    EXPECT_EQ(devicePages, std::vector<std::string>{"https://qox.test/tv"});
    grabTo(&screen, "devices-listed");
    // No list at all, as opposed to a list with devices: the rows go and the area is hidden again.
    screen.content.set(std::nullopt);
    EXPECT_FALSE(list->isVisible());
    // A row merely marked for later deletion would still be found as a child, so the rows have to
    // be out of the list at once.
    EXPECT_TRUE(list->findChildren<QWidget*>(QStringLiteral("setupDevicesRow")).isEmpty());
}

TEST(AddonDialogWidgetTest, LoadingEndsAlsoWhenThePageFails) {
    AddonDialog dialog(texts());
    dialog.setAddonURL(refusedUrl());
    // open() returns at once and leaves the dialog running, unlike exec(), so the test can go on.
    // Loading counts as begun from this moment.
    dialog.open();
    EXPECT_TRUE(dialog.loading.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The address refuses the connection, so the page can never load well; the flag must still
    // drop, or a spinner bound to it would turn forever.
    EXPECT_TRUE(waitFor([&] { return !dialog.loading.get(); }));
    grabTo(&dialog, "addon-dialog");

    QTest::mouseClick(dialog.findChild<QPushButton*>("getButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), AddonDialog::kGetCode);
    // The first dialog is finished and holds its result, so the other button is tried on a fresh
    // one. It gets no address, as cancelling does not depend on a page.
    AddonDialog cancelled(texts());
    cancelled.open();
    QTest::mouseClick(cancelled.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    EXPECT_EQ(cancelled.result(), AddonDialog::kCancelCode);
}

TEST(OAuthWebViewRules, InterceptMatchesSchemeHostAndPath) {
    const QUrl intercept("b2bqoxvpn://apps.test/callback");
    // The query plays no part in the match, while another host or another scheme prevents it. An
    // empty path and "/" count as the same in both directions, but on a longer path the closing
    // slash makes a difference: "/a" is not "/a/".
    const struct {
        const char* url;
        const char* intercept;
        bool matches;
    } cases[] = {
        {"b2bqoxvpn://apps.test/callback?code=1&state=2", "b2bqoxvpn://apps.test/callback", true},
        {"b2bqoxvpn://other.test/callback?code=1", "b2bqoxvpn://apps.test/callback", false},
        {"https://apps.test/callback", "b2bqoxvpn://apps.test/callback", false},
        {"https://a.test/", "https://a.test", true},
        {"https://a.test", "https://a.test/", true},
        {"https://a.test/a", "https://a.test/a/", false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(OAuthWebViewController::matchesIntercept(QUrl(entry.url), QUrl(entry.intercept)),
                  entry.matches)
            << entry.url << " / " << entry.intercept;
    }
    // For this address the result is read from a text and not from a redirect. What follows
    // "Success " becomes the query of a localhost address, so "Success code=7&state=8" gives
    // "?code=7&state=8". Any other first word gives no result, and neither does an ordinary
    // callback address.
    const QUrl oob("urn:ietf:wg:oauth:2.0:oob");
    EXPECT_EQ(OAuthWebViewController::outOfBandResult(oob, "Success code=7&state=8"),
              QUrl("http://localhost/?code=7&state=8"));
    EXPECT_EQ(OAuthWebViewController::outOfBandResult(oob, "Denied error=x"), std::nullopt);
    EXPECT_EQ(OAuthWebViewController::outOfBandResult(intercept, "Success code=7"), std::nullopt);

    // Several codes may share one message, as -202 and -107 do. A null key marks the codes for
    // which the function has to return nothing.
    const std::pair<int, const char*> failures[] = {
        {-102, "web.error.cannot.connect"},
        {-101, "web.error.connection.lost"},
        {-105, "web.error.host.not.found"},
        {-106, "web.error.offline"},
        {-118, "web.error.timed.out"},
        {-202, "web.error.secure"},
        {-107, "web.error.secure"},
        {-3, nullptr},
        {-300, nullptr},
    };
    for (const auto& [code, key] : failures) {
        const auto found = OAuthWebViewController::loadFailureKey(code);
        // Both sides turn "no key" into an empty text, so one comparison serves the codes with a
        // message and those without.
        EXPECT_EQ(found.value_or(""), key ? key : "") << code;
    }

    // The message is put into a page, so its markup characters must be escaped; it is then shown
    // as text and not run as a script.
    const QString page = OAuthWebViewController::errorPageHtml("<script>alert(1)</script> & co");
    EXPECT_FALSE(page.contains("<script>"));
    EXPECT_TRUE(page.contains("&lt;script&gt;alert(1)&lt;/script&gt; &amp; co"));
}

TEST(OAuthWebViewWidgetTest, AnEarlyFailureEndsTheSpinnerWithAnEscapedMessage) {
    OAuthWebViewController view({}, true);
    std::vector<std::string> caught;
    // Returning true tells the view that the address has been dealt with; the list keeps what was
    // handed over.
    view.onIntercept = [&](const QUrl& url) {
        caught.push_back(url.toString().toStdString());
        return true;
    };
    int cancels = 0;
    view.onWillCancel = [&] { ++cancels; };
    view.setInterceptURLString(QString("b2bqoxvpn://apps.test/callback"));
    // decidePolicy answers whether the web view may go on. The callback address goes to
    // onIntercept and is refused, while the login page is let through without a call, so just one
    // address is caught.
    EXPECT_FALSE(view.decidePolicy(QUrl("b2bqoxvpn://apps.test/callback?code=1&state=2")));
    EXPECT_TRUE(view.decidePolicy(QUrl("https://auth.test/login")));
    EXPECT_EQ(caught.size(), 1u);
    // A text that is no usable address clears the setting; the earlier callback address does not
    // stay in force.
    view.setInterceptURLString(QString("not a url at all ::"));
    EXPECT_EQ(view.interceptURLString(), std::nullopt);

    view.setStartURL(refusedUrl());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(view.isSpinnerShown());
    // The failed load has to end the spinner by itself, with no click from the user.
    ASSERT_TRUE(waitFor([&] { return !view.isSpinnerShown(); }));
    // In the user's words, not the engine's error name (Chromium's own error page may show for
    // a moment before ours replaces it).
    // Shared: an answer still on its way when the test ends lands in a live string.
    auto text = std::make_shared<QString>();
    // toPlainText answers later through its callback, so a round of the wait usually compares what
    // an earlier round asked for. Asking again each time also picks up the moment when one error
    // page replaces another.
    EXPECT_TRUE(waitFor([&] {
        view.webView()->page()->toPlainText([text](const QString& plain) { *text = plain; });
        return text->trimmed() == "Could not connect to the server.";
    })) << text->toStdString();
    // The text can be in the page before it has been drawn; without this wait the grab might show
    // an empty view.
    ASSERT_TRUE(qox::testing::waitUntilPainted(*view.webView()->page()));
    grabTo(&view, "oauth-error-page");

    // Closing the window is treated as a cancel: the callback runs once and the close itself is
    // refused, so the owner decides when the view goes.
    view.close();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(view.isVisible()) << "the owner closes the window";
}

TEST(OAuthWebViewWidgetTest, CancelStaysAtTheBottomWhileThePageLoads) {
    // A server that takes the connection and never answers: the page stays loading.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    OAuthWebViewController view({}, true);
    view.setStartURL(QUrl(QString("http://127.0.0.1:%1/auth").arg(silent.serverPort())));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.isSpinnerShown());
    const auto* cancel = view.findChild<QPushButton*>("cancelButton");
    ASSERT_NE(cancel, nullptr);
    // QRect::bottom() is the last row inside the button, so it is compared with the view's last
    // row, height() - 1. In a view 500 high, a button ending at row 489 leaves 500 - 1 - 489 = 10
    // below it. The right edge is measured the same way.
    EXPECT_EQ(view.height() - 1 - cancel->geometry().bottom(), 10);
    EXPECT_EQ(view.width() - 1 - cancel->geometry().right(), 10);
    grabTo(&view, "oauth-loading");
    int cancels = 0;
    // Set only now, so that just the click below can raise the count.
    view.onWillCancel = [&] { ++cancels; };
    // Through the window, as a user's click lands: nothing over the button may take it.
    QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, cancel->geometry().center());
    EXPECT_EQ(cancels, 1);
}

// A page that never answers is given up after the request time-out: the spinner goes and the
// view says so.
TEST(OAuthWebViewWidgetTest, APageThatNeverAnswersTimesOutAfterSixtySeconds) {
    // Nothing is connected to the server's signals, so the request is taken but stays without a
    // reply and the page neither loads nor fails.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    OAuthWebViewController view({}, true);
    view.setStartURL(QUrl(QString("http://127.0.0.1:%1/auth").arg(silent.serverPort())));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.isSpinnerShown());
    // The view lends out its timer for reading. The test checks the interval and later fires the
    // signal by name, so the minute never has to pass for real.
    const QTimer* deadline = view.requestDeadline();
    ASSERT_TRUE(deadline->isActive());
    EXPECT_EQ(deadline->interval(), 60000);

    // The minute passes.
    QMetaObject::invokeMethod(const_cast<QTimer*>(deadline), "timeout");
    // The signal was fired on the timer's own thread, so the view has already handled it and no
    // wait is needed.
    EXPECT_FALSE(view.isSpinnerShown());
    // Shared: an answer still on its way when the test ends lands in a live string.
    auto text = std::make_shared<QString>();
    EXPECT_TRUE(waitFor([&] {
        view.webView()->page()->toPlainText([text](const QString& plain) { *text = plain; });
        return text->trimmed() == "The request timed out.";
    })) << text->toStdString();
    // Firing the signal by hand does not stop a timer. It can be inactive here only because the
    // view stopped it when it gave the page up.
    EXPECT_FALSE(deadline->isActive());
}

TEST(OAuthWebViewWidgetTest, TheEmbeddedSignInCatchesTheServersRedirectToTheCallback) {
    // A page that answers with a redirect to our callback, as the identity server does.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The callback address carries its query in a fixed order, and the check further down expects
    // it back character for character.
    const QByteArray callback = "b2bqoxvpn://apps.test/callback?state=s-1&code=c-1";
    // The server lives on the same thread as the view, so it answers only while the event loop
    // turns, that is, in the waits below.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        // The socket is both sender and context, so the handler ends with it. The address is
        // captured by value and does not depend on the test's variable.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, callback] {
            socket->readAll();
            // The same redirect is sent whatever was asked for. The zero length and the closing of
            // the connection tell the web engine that the reply is complete.
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + callback +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            // disconnectFromHost sends what is still waiting to be written before it closes;
            // abort() would throw the reply away.
            socket->disconnectFromHost();
        });
    });
    std::vector<std::string> redirects;
    int cancels = 0;
    QWidget window;
    window.setGeometry(100, 50, 760, 500);
    window.show();
    // The sheet deletes itself when it is done, so it is held through a QPointer, which turns null
    // at that moment.
    QPointer<QWidget> view = openEmbeddedSignIn(
        QString("http://127.0.0.1:%1/auth").arg(server.serverPort()).toStdString(),
        "b2bqoxvpn://apps.test/callback", {},
        [&](const std::string& url) { redirects.push_back(url); }, [&] { ++cancels; }, &window);
    ASSERT_FALSE(view.isNull());
    // The sheet is 600 wide and centred on the window: 100 + (760 - 600) / 2 = 180. Its top and
    // height are those of the window.
    EXPECT_EQ(view->geometry(), QRect(180, 50, 600, 500)) << "over the window, as a sheet";
    ASSERT_TRUE(waitFor([&] { return !redirects.empty(); }));
    // Exactly one redirect, with nothing added or lost, so a callback that the engine reports more
    // than once would show here.
    EXPECT_EQ(redirects, std::vector<std::string>{callback.toStdString()});
    // The sheet closes after the catch, and that close must not count as the user cancelling.
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(waitFor([&] { return view.isNull(); })) << "the view closes once it caught it";
}

TEST(AccountScenesTest, EveryScreenIsMadeByItsIdentifiers) {
    StoreFixture stores;
    auto user = stores.user();
    auto preferences =
        std::make_shared<core::PreservedPreferences>(stores.defaults, stores.user(), stores.center);
    platform::FakeClock clock;
    auto timers = std::make_shared<platform::FakeTimerScheduler>(clock);
    // The makers are functions that the registry's scenes use to get their models. Most models
    // here receive null or empty dependencies, so each screen also has to be constructible without
    // its services.
    AccountSceneMakers makers;
    makers.texts = texts();
    // A plain pointer, so the center has to outlive the registry and the screens; `stores` is
    // therefore declared before them.
    makers.center = &stores.center;
    makers.signIn = [&] { return SignInScreenModel::create({}); };
    makers.switchAccount = [&] {
        return std::make_shared<qox::account::SwitchAccountModel>(preferences, user);
    };
    // The empty actions include the one that opens the member area, which is what the last check
    // of this test relies on.
    makers.profile = [&] {
        return ProfileScreenModel::create(
            {std::make_shared<qox::account::ProfileModel>(nullptr, user), preferences, {}, {}, {}});
    };
    makers.referFriend = [&] {
        return ReferFriendViewController::Dependencies{
            ReferFriendModel::create({nullptr, nullptr, nullptr, "https://www.qox.test", {}}),
            nullptr,
            timers,
            "",
            {}};
    };
    makers.referFriendBanner = [&] {
        return std::make_shared<ReferFriendBannerModel>(nullptr, nullptr, stores.center);
    };
    makers.openDevicePath = [](const std::string&) {};
    makers.killDedicatedSession = [] {
        return std::make_shared<qox::account::KillDedicatedSessionModel>(nullptr, nullptr);
    };
    kit::SceneRegistry registry;
    // The makers are moved into the registration and must not be used after this line. What they
    // captured by reference has to live as long as the registry may still make a scene.
    registerAccountScenes(std::move(makers), registry);
    const std::vector<std::pair<std::string, std::string>> scenes = {
        {"Main", "LoginViewController"},    {"SwitchAccount", "SwitchAccountVC"},
        {"Main", "ProfileViewController"},  {"Main", "ReferFriendViewController"},
        {"Main", "SetupDevicesController"}, {"Main", "AddonDialog"},
        {"Main", "OAuthWebViewController"}, {"Main", "ReferAFriendMessageController"},
        {"Main", "KillDedicatedSession"},
    };
    // The parent owns each screen made below. Declared last, it is destroyed first, while the
    // stores and timers that the screens use still exist.
    QWidget parent;
    for (const auto& [storyboard, scene] : scenes) {
        QWidget* made = registry.instantiate(storyboard, scene, &parent);
        ASSERT_NE(made, nullptr) << scene;
        // The object name has to equal the identifier, not the class name: the account sheet, for
        // instance, is "SwitchAccountVC".
        EXPECT_EQ(made->objectName().toStdString(), scene);
    }
    // The app gave no member-area opener: no button that would do nothing.
    auto* memberArea = parent.findChild<QPushButton*>("memberAreaButton");
    // The button is looked up from the common parent, since the profile is one of its children. It
    // still exists when there is nothing to open and is only hidden.
    ASSERT_NE(memberArea, nullptr);
    // The parent was never shown, so isVisible() would be false for any child and prove nothing.
    // isHidden() is true only if the button itself was hidden.
    EXPECT_TRUE(memberArea->isHidden());
}

}  // namespace
}  // namespace qox::ui::account
