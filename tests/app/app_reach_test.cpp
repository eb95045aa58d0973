// What a user reaches in the running app: the graph and wiring as main() builds them
// (offscreen, a deployment whose provider is out of reach, the desktop's opener a recorder on
// PATH), driven through the tray's menu, the alert dialogs' buttons and the window's keys.
#include "account/code_grant.h"
#include "app/app_wiring.h"
#include "app/dashboard_wiring.h"
#include "app_grab.h"
#include "app_graph_fixture.h"
#include "core/web_link.h"
#include "event_pump.h"
#include "find_screen.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "script_file.h"
#include "sign_in_settled.h"
#include "ui/account/login_view_controller.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/status_menu.h"
#include "ui/kit/alert.h"
#include "ui/kit/link_opening_workspace.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/theme.h"
#include "ui/kit/window_registry.h"
#include "ui/launch/initial_view_controller.h"
#include "ui/launch/splash_view_controller.h"
#include "ui/support/faq_view_controller.h"
#include "ui/support/faq_web_view.h"
#include "ui/support/live_chat_view_controller.h"
#include "ui/support/support_view_controller.h"
#include "xdg_home.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <QWindow>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

namespace qox::app {
namespace {

// The support tab's FAQ starts Qt WebEngine from its module as main() lets it: with shared
// OpenGL contexts, and without the sandbox, which cannot start as root.
[[maybe_unused]] const bool kWebEngineReady = [] {
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// As long as every app-level wait: a loaded machine starts the web engine slowly.
bool pumpEvents(const std::function<bool()>& done, int milliseconds = 30000) {
    return testing::pumpUntil(done, std::chrono::milliseconds(milliseconds));
}

using testing::findScreen;
using testing::grab;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using qox::testing::writeScript;

class AppReachTest : public AppGraphFixture {
  protected:
    void SetUp() override {
        AppGraphFixture::SetUp();
        app::testing::useXdgHomeIn(dir_);
        fs::create_directories(dir_ / "bin");
        ::setenv("PATH", ((dir_ / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
        writeScript(dir_ / "bin" / "xdg-open", "echo \"$1\" >> '" + opened().string() + "'");
        // A desktop with a browser for web and mail links, installed with the system's
        // applications, where the app already handles its own links. `xdg-mime query` names
        // them too, whatever the user's mimeapps.list says, as the real one does.
        const fs::path browser = dir_ / "system-data" / "applications" / "browser.desktop";
        fs::create_directories(browser.parent_path());
        std::ofstream(browser) << "[Desktop Entry]\nType=Application\nName=Browser\n"
                                  "Exec=xdg-open %u\nMimeType=x-scheme-handler/http;"
                                  "x-scheme-handler/https;x-scheme-handler/mailto;\n";
        writeScript(dir_ / "bin" / "xdg-mime",
                    "[ \"$1\" = query ] || exit 0\n"
                    "case \"$3\" in x-scheme-handler/b2bqoxvpn) echo QoxVPN.desktop ;;\n"
                    "  *) echo browser.desktop ;; esac");
    }
    void TearDown() override {
        // Like main(), the running app outlives its test: the SDK's threads may still answer.
        if (wiring_) {
            wiring_->window().hide();
            kit::WindowRegistry::shared().remove(&wiring_->window());
        }
        AppGraphFixture::TearDown();
    }

    fs::path opened() const { return dir_ / "opened.txt"; }
    std::vector<std::string> openedPages() const {
        std::vector<std::string> pages;
        std::istringstream lines(readFile(opened()));
        for (std::string line; std::getline(lines, line);) pages.push_back(line);
        return pages;
    }

    // The app as main() starts it, up to its set-up and the initial screen; `window` is the
    // splash window main() shows before it builds the graph.
    void startApp(std::unique_ptr<MainWindow> window = nullptr) {
        graph_ = build().value();
        wiring_ = new AppWiring(graph_, {[this] { return trayAvailable_; }, [this] { ++quits_; }},
                                std::move(window));
        wiring_->start();
        ASSERT_TRUE(pumpEvents([&] {
            return wiring_->statusMenu() &&
                   findScreen<launch::InitialViewController>(wiring_->window());
        }));
    }

    // Signed in: the initial screen's signed-in tab holds the dashboard and the tray item.
    void reachDashboard() {
        ASSERT_TRUE(testing::waitForSignInScreenToSettle(wiring_->window()));
        platform::NotificationCenter::defaultCenter().post("ShowDashboard", std::any(true));
        graph_->makeUser()->setLoggedIn(true);
        ASSERT_TRUE(pumpEvents([&] {
            appMain_ = findScreen<dashboard::AppMainViewController>(wiring_->window());
            return appMain_ && appMain_->isVisible() && appMain_->statusMenu();
        }));
    }

    QAction* trayAction(QMenu& menu, const std::string& key) {
        const QString title = QString::fromStdString(graph_->localizer()->string(key));
        for (auto* action : menu.actions()) {
            if (action->text() == title) return action;
        }
        ADD_FAILURE() << "no tray item " << key;
        return nullptr;
    }

    // What is on screen, for a failure's message.
    std::string shownTitles() const {
        std::string titles = "shown:";
        for (auto* dialog : dialogs()) titles += " \"" + dialog->windowTitle().toStdString() + "\"";
        return titles;
    }
    std::vector<QWidget*> dialogs() const {
        std::vector<QWidget*> found;
        for (auto* widget : QApplication::allWidgets()) {
            if (widget->objectName() == QStringLiteral("alertDialog") && widget->isVisible()) {
                found.push_back(widget);
            }
        }
        return found;
    }

    std::shared_ptr<AppGraph> graph_;
    AppWiring* wiring_ = nullptr;
    dashboard::AppMainViewController* appMain_ = nullptr;
    bool trayAvailable_ = true;
    int quits_ = 0;
};

// As the executable starts: its splash is painted before the graph exists, and the wiring takes
// that window over, splash and all, rather than showing a second one.
TEST_F(AppReachTest, TheSplashPaintedBeforeTheGraphHandsOverToTheInitialScreen) {
    auto window = makeSplashWindow();
    MainWindow* shown = window.get();
    window->show();
    ASSERT_TRUE(pumpEvents([&] { return shown->painted(); }));
    startApp(std::move(window));
    EXPECT_EQ(&wiring_->window(), shown);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(findScreen<launch::SplashViewController>(*shown), nullptr);
}

// The tray's menu carries the application menu's actions and the about page; each does what a
// user expects, and the sign-out from the tray clears the signed-in state.
TEST_F(AppReachTest, TheTrayMenuReachesUpdatesSupportFaqAboutAndSignOut) {
    startApp();
    reachDashboard();
    std::unique_ptr<QMenu> menu(appMain_->statusMenu()->buildMenu());
    menu->adjustSize();
    grab(*menu, QStringLiteral("tray-menu-en"));

    // FAQ and Support bring the window up on the support tab, at its FAQ or ticket section; the
    // FAQ's section request follows the tab's opening at once, as the page is first built.
    using support::SupportViewController1;
    SupportViewController1* support = nullptr;
    trayAction(*menu, "status.menu.faq")->trigger();
    ASSERT_TRUE(pumpEvents(
        [&] {
            support = findScreen<SupportViewController1>(wiring_->window());
            return support && support->isVisible() &&
                   support->currentSection() == SupportViewController1::FaqSection &&
                   support->faqView()->isVisible();
        },
        30000));
    EXPECT_TRUE(openedPages().empty());
    grab(wiring_->window(), QStringLiteral("support-tab-faq-en"));
    trayAction(*menu, "status.menu.support")->trigger();
    ASSERT_TRUE(pumpEvents(
        [&] { return support->currentSection() == SupportViewController1::TicketSection; }, 30000));

    // The about page: the version and the feedback link.
    trayAction(*menu, "status.menu.about")->trigger();
    QWidget* about = nullptr;
    ASSERT_TRUE(pumpEvents([&] {
        about = wiring_->window().findChild<QWidget*>(QStringLiteral("mainView"));
        return about && about->isVisible();
    }));
    const auto* version = about->findChild<QLabel*>(QStringLiteral("versionString"));
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(version->text().contains(
        QString::fromStdString(graph_->bundleConfiguration().versionWithBuild())));
    grab(wiring_->window(), QStringLiteral("about-page-en"));
    QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("submitFeedback")),
                      Qt::LeftButton);
    ASSERT_TRUE(pumpEvents([&] { return openedPages().size() == 1; }));
    EXPECT_EQ(openedPages()[0].rfind(graph_->webLinks()->urlString(core::WebLink::Feedback), 0),
              0u);

    // The manual update check: the provider is out of reach, so its failure is said.
    trayAction(*menu, "status.menu.check.update")->trigger();
    ASSERT_TRUE(pumpEvents([&] {
        const auto shown = dialogs();
        return shown.size() == 1 && shown[0]->windowTitle().toStdString() ==
                                        graph_->localizer()->string("alert.title.error");
    })) << shownTitles();
    grab(*dialogs()[0], QStringLiteral("update-check-error-en"));
    dialogs()[0]->findChild<QPushButton*>(QStringLiteral("alertButton0"))->click();

    // Sign-out while not connected: at once, with the tokens and the user record.
    ASSERT_TRUE(graph_->makeUser()->loggedIn());
    trayAction(*menu, "status.menu.logout")->trigger();
    EXPECT_TRUE(pumpEvents([&] { return !graph_->makeUser()->loggedIn(); }));
    EXPECT_TRUE(graph_->tokens()->accessToken().empty());

    // The same menu in Polish.
    ASSERT_TRUE(graph_->localizer()->setLanguage("pl").ok());
    reachDashboard();
    menu.reset(appMain_->statusMenu()->buildMenu());
    menu->adjustSize();
    EXPECT_NE(trayAction(*menu, "status.menu.logout"), nullptr);
    EXPECT_EQ(trayAction(*menu, "status.menu.check.update")->text(),
              QStringLiteral("Sprawdź aktualizacje…"));
    grab(*menu, QStringLiteral("tray-menu-pl"));
}

// Whether a link has a program is what the desktop's own lists say: a user's mimeapps.list
// that takes the browser away from web links leaves them none, though `xdg-mime query` still
// names it. The about page's feedback link then shows its address to copy, in both languages,
// and nothing opens.
TEST_F(AppReachTest, ALinkWhoseBrowserTheUserRemovedShowsItsAddressAndOpensNothing) {
    fs::create_directories(dir_ / "config");
    std::ofstream(dir_ / "config" / "mimeapps.list")
        << "[Removed Associations]\nx-scheme-handler/http=browser.desktop;\n"
           "x-scheme-handler/https=browser.desktop;\n";
    startApp();
    reachDashboard();
    for (const std::string language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(graph_->localizer()->setLanguage(language).ok());
        std::unique_ptr<QMenu> menu(appMain_->statusMenu()->buildMenu());
        trayAction(*menu, "status.menu.about")->trigger();
        QWidget* about = nullptr;
        ASSERT_TRUE(pumpEvents([&] {
            about = wiring_->window().findChild<QWidget*>(QStringLiteral("mainView"));
            return about && about->isVisible();
        }));
        QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("submitFeedback")),
                          Qt::LeftButton);
        const QString title = QString::fromStdString(
            graph_->localizer()->string(kit::LinkOpeningWorkspace::kTitleKey));
        ASSERT_TRUE(pumpEvents([&] {
            const auto shown = dialogs();
            return shown.size() == 1 && shown[0]->windowTitle() == title;
        })) << shownTitles();
        QWidget* alert = dialogs()[0];
        const auto* address = alert->findChild<QLineEdit*>(
            QString::fromLatin1(kit::LinkOpeningWorkspace::kAddressName));
        ASSERT_NE(address, nullptr);
        EXPECT_TRUE(address->text().startsWith(
            QString::fromStdString(graph_->webLinks()->urlString(core::WebLink::Feedback))))
            << address->text().toStdString();
        grab(*alert, QString::fromStdString("link-address-alert-" + language));
        alert->findChild<QPushButton*>(QStringLiteral("alertButton1"))->click();
        ASSERT_TRUE(pumpEvents([&] { return dialogs().empty(); })) << shownTitles();
    }
    EXPECT_TRUE(openedPages().empty());
}

// Every alert that offers to sign in again signs out, through the app's own sign-out.
TEST_F(AppReachTest, SignInAgainButtonsOfTheAlertsSignOut) {
    startApp();
    reachDashboard();
    const auto context = graph_->alertContext();
    ASSERT_TRUE(context.signOut);
    ASSERT_NE(context.relauncher, nullptr);
    const std::vector<std::pair<const char*, std::function<void()>>> alerts{
        {"password changed",
         [&] { kit::Alert::make(context)->showPasswordChanged(kit::AppScreen::Dashboard); }},
        {"user info failed",
         [&] {
             kit::Alert::make(context)->showUserInfoFailed(
                 {kit::AppScreen::Dashboard, Error{"X", 1, "x", {}}, nullptr}, [] {});
         }},
    };
    for (const auto& [name, show] : alerts) {
        SCOPED_TRACE(name);
        graph_->makeUser()->setLoggedIn(true);
        show();
        ASSERT_TRUE(pumpEvents([&] { return dialogs().size() == 1; }));
        // "Sign in again" is the first button of the first alert, "OK" the second of the other.
        auto* dialog = dialogs()[0];
        const char* button =
            std::string(name) == "password changed" ? "alertButton0" : "alertButton1";
        dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        ASSERT_TRUE(pumpEvents([&] { return !graph_->makeUser()->loggedIn(); }));
    }
}

// Each sign-in failure says what went wrong, in English and in Polish.
TEST_F(AppReachTest, EachSignInFailureSaysItsOwnText) {
    startApp();
    const std::vector<std::pair<Error, std::string>> failures{
        {account::CodeGrant::error(account::CodeGrant::kStateMismatch, "state"),
         "sign.in.failed.foreign.answer"},
        {account::CodeGrant::error(account::CodeGrant::kAuthorizationDenied, "denied"),
         "sign.in.failed.refused"},
        {account::CodeGrant::error(account::CodeGrant::kBrowserUnavailable, "none"),
         "sign.in.failed.no.browser"},
        {platform::makeUrlError(platform::url_error::kCannotConnectToHost, "refused"),
         "sign.in.failed.provider.down"},
        {platform::makeUrlError(platform::url_error::kBadServerResponse, "503", 503),
         "sign.in.failed.provider.down"},
        {Error{"UserAuthentication", 0, "decryptJSON is nil", {}}, "user.info.failed"},
    };
    for (const char* language : {"en", "pl"}) {
        ASSERT_TRUE(graph_->localizer()->setLanguage(language).ok());
        for (const auto& [error, key] : failures) {
            SCOPED_TRACE(std::string(language) + " " + key);
            kit::Alert::make(graph_->alertContext())
                ->showUserInfoFailed({kit::AppScreen::Login, error, nullptr}, [] {});
            ASSERT_TRUE(pumpEvents([&] { return dialogs().size() == 1; }));
            auto* dialog = dialogs()[0];
            const auto* text = dialog->findChild<QLabel*>(QStringLiteral("alertInformative"));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->text().toStdString(), graph_->localizer()->string(key));
            grab(*dialog, QStringLiteral("sign-in-failed-%1-%2")
                              .arg(QString::fromStdString(key), QString::fromLatin1(language)));
            dialog->findChild<QPushButton*>(QStringLiteral("alertButton0"))->click();  // retry
            ASSERT_TRUE(pumpEvents([&] { return dialogs().empty(); }));
        }
    }
}

// The migration question ends only by its buttons: Escape pressed on it does nothing, and the
// caller hears of it only when the user proceeds or really went.
TEST_F(AppReachTest, TheMigrationConsentsLogoutReportsTheSignOut) {
    startApp();
    for (const char* language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(graph_->localizer()->setLanguage(language).ok());
        graph_->makeUser()->setLoggedIn(true);
        std::vector<bool> answers;
        kit::Alert::make(graph_->alertContext())
            ->showMigrateConsentFailed(kit::AppScreen::Login, nullptr,
                                       [&](bool signedOut) { answers.push_back(signedOut); });
        // The app's own start may raise an alert (its token import fails offline): the user
        // answers whatever stands in front of the question.
        const QString title =
            QString::fromStdString(graph_->localizer()->string("alert.title.pardon"));
        QWidget* dialog = nullptr;
        ASSERT_TRUE(pumpEvents([&] {
            for (QWidget* shown : dialogs()) {
                if (shown->windowTitle() == title) {
                    dialog = shown;
                    return true;
                }
                shown->findChild<QPushButton*>(QStringLiteral("alertButton0"))->click();
            }
            return false;
        }));
        graph_->makeUser()->setLoggedIn(true);
        ASSERT_TRUE(pumpEvents([&] {
            return dialog->windowHandle() &&
                   QGuiApplication::focusWindow() == dialog->windowHandle();
        })) << "the question does not have the keyboard";
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        ASSERT_EQ(dialogs(), std::vector<QWidget*>{dialog}) << "closed by Escape";
        EXPECT_TRUE(answers.empty());
        EXPECT_TRUE(graph_->makeUser()->loggedIn());
        grab(*dialog, QStringLiteral("migration-question-after-escape-%1")
                          .arg(QString::fromLatin1(language)));
        dialog->findChild<QPushButton*>(QStringLiteral("alertButton1"))->click();
        ASSERT_TRUE(pumpEvents([&] { return !answers.empty(); }));
        EXPECT_EQ(answers, std::vector{true});
        EXPECT_FALSE(graph_->makeUser()->loggedIn());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Closing the window hides it behind the tray only where there is a tray; elsewhere it quits
// the way the menu's Quit does.
class WindowCloseTest : public AppReachTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowCloseTest, ClosingHidesOnlyWhereThereIsATray) {
    const bool tray = GetParam();
    trayAvailable_ = tray;
    startApp();
    reachDashboard();
    auto& window = wiring_->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(quits_, tray ? 0 : 1);
    EXPECT_TRUE(graph_->makeUser()->loggedIn()) << "closing signs nobody out";
}

INSTANTIATE_TEST_SUITE_P(Tray, WindowCloseTest, ::testing::Values(true, false),
                         [](const auto& info) {
                             return info.param ? "WithATray" : "WithoutATray";
                         });

// The keys the tray's menu shows work in the window: Ctrl+O brings it back, Ctrl+Q quits.
TEST_F(AppReachTest, TheWindowKnowsTheTraysKeys) {
    startApp();
    reachDashboard();
    auto& window = wiring_->window();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.showMinimized();
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_FALSE(window.isMinimized());
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(quits_, 0);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits_, 1);
}

// The connect screen restyles on the theme's notification: the app has the notifier.
TEST_F(AppReachTest, AnAppearanceChangeIsAnnounced) {
    startApp();
    std::vector<std::string> announced;
    auto observer = platform::NotificationCenter::defaultCenter().addScopedObserver(
        "ThemeDidChangeNotification", [&](const platform::Notification& note) {
            announced.push_back(std::any_cast<std::string>(note.object));
        });
    kit::Theme::shared().setAppearance(kit::Theme::Appearance::Light);
    kit::Theme::shared().setAppearance(kit::Theme::Appearance::Dark);
    EXPECT_EQ(announced, (std::vector<std::string>{"light", "dark"}));
}

// The FAQ page and live-chat scenes are in the running app's registry, over its services: the
// FAQ page loads the web site's page as it is made and counts each appearance; the live chat's
// button gives the desktop's browser the support answers with the app's items. In both
// languages.
TEST_F(AppReachTest, TheFaqPageAndLiveChatScenesAreMadeFromTheAppsRegistry) {
    startApp();
    auto& registry = kit::SceneRegistry::shared();
    const auto faqVisits = [&] {
        const auto tracked = analytics_->tracked();
        return std::count_if(tracked.begin(), tracked.end(),
                             [](const auto& call) { return call["event"] == "app_view_faqs"; });
    };
    for (const std::string language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(graph_->localizer()->setLanguage(language).ok());
        QWidget host;
        host.resize(704, 500);
        auto* faq = dynamic_cast<support::FAQViewController*>(registry.instantiate(
            support::FAQViewController::kStoryboard, support::FAQViewController::kScene, &host));
        ASSERT_NE(faq, nullptr);
        ASSERT_NE(faq->webView()->webView(), nullptr) << "no web views in the running app";
        const std::string site = graph_->webLinks()->urlString(core::WebLink::WebsiteLight);
        ASSERT_TRUE(pumpEvents([&] { return !faq->webView()->webView()->url().isEmpty(); }));
        const QUrl faqPage = faq->webView()->webView()->url();
        const QUrl siteUrl(QString::fromStdString(site));
        EXPECT_EQ(faqPage.scheme() + faqPage.authority(), siteUrl.scheme() + siteUrl.authority())
            << faqPage.toString().toStdString();
        EXPECT_EQ(QUrlQuery(faqPage).queryItemValue(QStringLiteral("mode")),
                  QStringLiteral("light"));
        EXPECT_EQ(QUrlQuery(faqPage).queryItemValue(QStringLiteral("utm_source")),
                  QStringLiteral("mac"));
        const auto visits = faqVisits();
        faq->resize(host.size());
        host.show();
        EXPECT_EQ(faqVisits(), visits + 1);
        host.hide();
        host.show();
        EXPECT_EQ(faqVisits(), visits + 2);
        delete faq;

        auto* chat = dynamic_cast<support::LiveChatViewController*>(
            registry.instantiate(support::LiveChatViewController::kStoryboard,
                                 support::LiveChatViewController::kScene, &host));
        ASSERT_NE(chat, nullptr);
        chat->resize(host.size());
        chat->show();
        EXPECT_EQ(chat->liveChatButton()->text().toStdString(),
                  graph_->localizer()->string("support.chat.now"));
        grab(host, QString::fromStdString("live-chat-scene-" + language));
        const auto before = openedPages().size();
        QTest::mouseClick(chat->liveChatButton(), Qt::LeftButton);
        ASSERT_TRUE(pumpEvents([&] { return openedPages().size() == before + 1; }));
        const std::string page = openedPages().back();
        const std::string answers = graph_->webLinks()->urlString(core::WebLink::SupportAnswers);
        EXPECT_EQ(page.rfind(answers, 0), 0u) << page;
        EXPECT_NE(page.find("utm_source=mac"), std::string::npos) << page;
        EXPECT_EQ(page.find("mode="), std::string::npos) << page;
    }
}

// A sign-in answer nobody waits for (a second tab, a reload) is dropped with a log line: no
// alert offers a sign-out and nothing is sent.
TEST_F(AppReachTest, ASignInAnswerWithoutAnAttemptIsDropped) {
    startApp();
    ASSERT_TRUE(pumpEvents([&] {
        auto* login = wiring_->window().findChild<QWidget*>(QStringLiteral("btnLogin"));
        return login && login->isVisible();
    }));
    // The SDK's threads log too.
    std::mutex lock;
    std::vector<std::string> lines;
    auto previous = platform::Log::setSink([&](std::string_view line) {
        std::lock_guard<std::mutex> hold(lock);
        lines.emplace_back(line);
    });
    graph_->signInRedirects()->deliver(graph_->signInRedirectUri() + "?state=s&code=c");
    pumpEvents([] { return false; }, 300);
    platform::Log::setSink(previous);
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_TRUE(dialogs().empty());
    EXPECT_FALSE(graph_->makeUser()->loggedIn());
    bool logged = false;
    for (const auto& line : lines) {
        logged |= line.find("no sign-in waits; dropped") != std::string::npos;
        EXPECT_EQ(line.find("code=c"), std::string::npos) << "the answer is never logged";
    }
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace qox::app
