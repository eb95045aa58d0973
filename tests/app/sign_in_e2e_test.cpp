// The demo sign-in as a user does it, against the stand-in provider over HTTPS: the app runs in
// this process with its real wiring; the desktop's browser is a recorder on PATH, the test
// plays it (page, form, redirect), and the redirect comes back through a second start of the
// real executable.
#include "catalogue/server.h"
#include "core/language_manager.h"
#include "core/web_link.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "provider_desktop_fixture.h"
#include "sdk/connection_manager.h"
#include "sdk/vpn_sdk.h"
#include "ui/account/login_view_controller.h"
#include "ui/account/oauth_web_view_controller.h"
#include "ui/account/switch_account_view_controller.h"
#include "ui/kit/alert_dialog.h"
#include "ui/launch/initial_view_controller.h"
#include "verified_client.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

namespace qox::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::findScreen;
using testing::kDemoPassword;
using testing::pumpUntil;
using testing::readFile;

class SignInE2E : public testing::ProviderDesktopFixture<> {
  protected:
    void SetUp() override {
        ProviderDesktopFixture::SetUp();
        if (HasFatalFailure()) return;
        // As the provider's executable does: a dial signs in with a known VPN account.
        inventory_->setCredentialCheck([this](const std::string& name, const std::string& pass) {
            const auto user = state_->userByVpnUsername(name);
            if (!user) return false;
            for (const auto& account : user->vpnAccounts) {
                if (account.username == name) return account.password == pass;
            }
            return false;
        });
    }

    // The signed-in tab, the token set, the login's VPN account and the stand-in's password.
    void expectSignedIn(const char* grabName) {
        auto* initial = findScreen<launch::InitialViewController>(running_->window());
        ASSERT_NE(initial, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return initial->selectedTab() == 1; }, 30s));
        auto user = graph_->makeUser();
        EXPECT_TRUE(user->loggedIn());
        EXPECT_FALSE(graph_->tokens()->accessToken().empty());
        EXPECT_FALSE(graph_->tokens()->refreshToken().empty());
        const auto demo = state_->userByLogin(provider::AccountState::kDemoLogin);
        ASSERT_TRUE(demo);
        EXPECT_EQ(user->vpnUsername(), demo->vpnAccounts.at(0).username);
        EXPECT_EQ(user->vpnPassword(), demo->vpnAccounts.at(0).password);
        grab(running_->window(), grabName);
    }

    static void grab(QWidget& widget, const char* name) {
        const QString file = QStringLiteral(QOX_GRABS_DIR "/") + QLatin1String(name);
        EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
    }
};

TEST_F(SignInE2E, TheDemoSignInThroughTheBrowserReachesTheSignedInTab) {
    useDesktop(true);
    startApp();
    grab(running_->window(), "sign-in.png");
    login_->signInButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !readFile(opened()).empty(); }, 10s));
    std::string page = readFile(opened());
    page = page.substr(0, page.find('\n'));
    EXPECT_NE(page.find("code_challenge_method=S256"), std::string::npos) << page;

    const std::string location = browse(page);
    ASSERT_EQ(location.rfind("b2bqoxvpn://", 0), 0u) << location;
    // The browser is in front when it hands the sign-in back; the app's window comes forward.
    QWidget browser;
    browser.show();
    browser.activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &browser; }));
    EXPECT_EQ(secondStart(location), 0);
    expectSignedIn("signed-in.png");
    EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &running_->window(); }));

    // At start the app made its entry the user's handler of those links, starting itself.
    EXPECT_EQ(readFile(dir_ / "scheme-handler"), "QoxVPN.desktop\n");
    const std::string entry = readFile(dir_ / "data" / "applications" / "QoxVPN.desktop");
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/b2bqoxvpn;"), std::string::npos) << entry;
    EXPECT_NE(
        entry.find("Exec=\"" + QCoreApplication::applicationFilePath().toStdString() + "\" %u"),
        std::string::npos)
        << entry;
}

// Counts the alerts that come up anywhere in the app.
class AlertWatch : public QObject {
  public:
    AlertWatch() { qApp->installEventFilter(this); }
    ~AlertWatch() override { qApp->removeEventFilter(this); }
    int shown = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && dynamic_cast<kit::AlertDialog*>(watched)) ++shown;
        return false;
    }
};

// Two sign-ins started, the older page finished first: its answer is refused quietly (a log
// line, no alert that would start a third sign-in on Return), and the newer page still signs in.
TEST_F(SignInE2E, AnOlderSignInPagesAnswerIsRefusedQuietlyAndTheNewerOneSignsIn) {
    useDesktop(true);
    startApp();
    login_->signInButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return testing::readLines(opened()).size() == 1; }, 20s));
    login_->signInButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return testing::readLines(opened()).size() == 2; }, 20s));
    const auto pages = testing::readLines(opened());

    AlertWatch alerts;
    std::mutex linesLock;
    std::vector<std::string> lines;
    const auto previous = platform::Log::setSink([&](std::string_view line) {
        std::lock_guard lock(linesLock);
        lines.emplace_back(line);
    });
    auto logged = [&](const std::string& text) {
        std::lock_guard lock(linesLock);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    EXPECT_EQ(secondStart(browse(pages[0])), 0);
    EXPECT_TRUE(pumpUntil([&] { return logged("the waiting sign-in goes on"); }, 20s));
    EXPECT_EQ(secondStart(browse(pages[1])), 0);
    expectSignedIn("signed-in-after-a-stale-page.png");
    platform::Log::setSink(previous);
    EXPECT_EQ(alerts.shown, 0);
}

// Signed in after the SDK's set-up at launch, the dashboard's location card connects: the
// credential the sign-in gave reaches the SDK, which dials the provider and reports Connected.
// The set-up the sign-in reruns may report ready only after the click; the connection stays.
TEST_F(SignInE2E, AfterSigningInTheDashboardConnects) {
    useDesktop(true);
    startApp();
    login_->signInButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !readFile(opened()).empty(); }, 10s));
    std::string page = readFile(opened());
    const std::string location = browse(page.substr(0, page.find('\n')));
    ASSERT_EQ(secondStart(location), 0);
    expectSignedIn("signed-in-before-connect.png");

    // A first sign-in may open on the test group's first tab: the user goes home.
    QPushButton* connect = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            connect = running_->window().findChild<QPushButton*>(
                QStringLiteral("btnRecommendedLocation"));
            if (connect && !connect->isVisible())
                running_->window().findChild<QAbstractButton*>(QStringLiteral("tab0"))->click();
            return connect && connect->isVisible() && connect->isEnabled();
        },
        10s));
    // The recommendation the SDK answers after sign-in shows on the card, not an empty name.
    auto* name = running_->window().findChild<QLabel*>(QStringLiteral("recommendedName"));
    ASSERT_NE(name, nullptr);
    const auto recommended = [&] {
        return graph_->makeAppPreferences()->recommendedServer<catalogue::Server>();
    };
    ASSERT_TRUE(pumpUntil([&] { return recommended().has_value(); }, 20s));
    EXPECT_TRUE(pumpUntil(
        [&] {
            // The name comes first.
            return name->text().startsWith(QString::fromStdString(recommended()->name));
        },
        5s))
        << name->text().toStdString();
    connect->click();
    auto manager = graph_->sdk()->sharedManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return manager->status() == sdk::vpn_status::kConnected; }, 30s))
        << "status " << manager->status();
    const auto sessions = inventory_->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    const auto demo = state_->userByLogin(provider::AccountState::kDemoLogin);
    ASSERT_TRUE(demo);
    EXPECT_EQ(sessions.front().value("username", ""), demo->vpnAccounts.at(0).username);
    EXPECT_EQ(sessions.front().value("accepted", false), true) << sessions.front().dump();
    manager->disconnect();
    EXPECT_TRUE(pumpUntil([&] { return manager->status() == sdk::vpn_status::kDisconnected; }));
}

// No default browser: the page shows in the embedded view, where the user fills the form.
TEST_F(SignInE2E, WithoutABrowserTheEmbeddedPageSignsIn) {
    useDesktop(false);
    startApp();
    login_->signInButton()->click();
    ui::account::OAuthWebViewController* view = nullptr;
    bool loaded = false;
    ASSERT_TRUE(pumpUntil([&] {
        for (auto* window : QApplication::topLevelWidgets()) {
            if (auto* found = dynamic_cast<ui::account::OAuthWebViewController*>(window)) {
                if (view != found) {
                    view = found;
                    QObject::connect(view->webView(), &QWebEngineView::loadFinished,
                                     [&](bool ok) { loaded = ok; });
                }
            }
        }
        return loaded;
    }));
    EXPECT_TRUE(readFile(opened()).empty());
    // The provider's own sign-in form is what shows.
    std::optional<QString> text;
    view->webView()->page()->toPlainText([&](const QString& plain) { text = plain; });
    ASSERT_TRUE(pumpUntil([&] { return text.has_value(); }, 10s));
    EXPECT_TRUE(text->contains(QStringLiteral("E-mail"))) << text->toStdString();
    const QString fill = QStringLiteral(
                             "document.querySelector('input[name=login]').value = '%1';"
                             "document.querySelector('input[name=password]').value = '%2';"
                             "document.querySelector('form').submit();")
                             .arg(QString::fromLatin1(provider::AccountState::kDemoLogin),
                                  QString::fromLatin1(kDemoPassword));
    view->webView()->page()->runJavaScript(fill);
    expectSignedIn("signed-in-embedded.png");
}

// The sign-in's embedded windows that are up.
std::vector<ui::account::OAuthWebViewController*> signInWindows() {
    std::vector<ui::account::OAuthWebViewController*> found;
    for (auto* window : QApplication::topLevelWidgets()) {
        if (auto* view = dynamic_cast<ui::account::OAuthWebViewController*>(window);
            view && view->isVisible())
            found.push_back(view);
    }
    return found;
}

// A browser the user took away from web links (a removed association, a hidden entry) is no
// browser, whatever `xdg-mime query` still answers: the page shows in the embedded view.
TEST_F(SignInE2E, ABrowserTheUserTookAwayFromWebLinksLeavesThePageToTheEmbeddedView) {
    const fs::path applications = dir_ / "data" / "applications";
    const struct {
        const char* name;
        fs::path file;
        const char* text;
    } cases[] = {
        {"removed association", applications / "mimeapps.list",
         "[Removed Associations]\nx-scheme-handler/https=recorder.desktop;\n"},
        {"hidden entry", applications / "recorder.desktop", "[Desktop Entry]\nHidden=true\n"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        useDesktop(true);
        std::ofstream(entry.file) << entry.text;
        if (!running_) startApp();
        ASSERT_TRUE(pumpUntil([&] { return login_->signInButton()->isEnabled(); }));
        login_->signInButton()->click();
        ASSERT_TRUE(pumpUntil([&] { return signInWindows().size() == 1; }, 20s));
        EXPECT_TRUE(readFile(opened()).empty()) << "the browser opened";
        signInWindows().front()->close();
        ASSERT_TRUE(pumpUntil([&] { return signInWindows().empty(); }));
        fs::remove(entry.file);
    }
}

// A click that reaches the button again once the page is up (the start held the event loop
// meanwhile) leaves one sign-in window, not two; once signed in through it, none is left.
TEST_F(SignInE2E, OneEmbeddedSignInWindowAndNoneLeftAfterSigningIn) {
    useDesktop(false);
    startApp();
    login_->signInButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return signInWindows().size() == 1; }));
    QPointer<ui::account::OAuthWebViewController> first = signInWindows().front();
    login_->signInButton()->click();
    ui::account::OAuthWebViewController* view = nullptr;
    bool loaded = false;
    ASSERT_TRUE(pumpUntil([&] {
        const auto windows = signInWindows();
        for (auto* found : windows) {
            if (found != first && view != found) {
                view = found;
                QObject::connect(view->webView(), &QWebEngineView::loadFinished,
                                 [&](bool ok) { loaded = ok; });
            }
        }
        return loaded;
    }));
    EXPECT_EQ(signInWindows().size(), 1u) << "the abandoned sign-in's window went";
    // Deleted once the event loop turns; the test's click came from outside one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    view->webView()->page()->runJavaScript(
        QStringLiteral("document.querySelector('input[name=login]').value = '%1';"
                       "document.querySelector('input[name=password]').value = '%2';"
                       "document.querySelector('form').submit();")
            .arg(QString::fromLatin1(provider::AccountState::kDemoLogin),
                 QString::fromLatin1(kDemoPassword)));
    expectSignedIn("signed-in-one-window.png");
    EXPECT_TRUE(pumpUntil([&] { return signInWindows().empty(); }));
}

// On a loaded machine `xdg-mime query` answers the question of the sign-in links' handler too
// late (here: never). What the desktop's files say decides: the browser opens the page.
TEST_F(SignInE2E, ADesktopThatAnswersTooLateStillHandsSignInToTheBrowser) {
    useDesktop(true, "exit 1");
    startApp();
    login_->signInButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !readFile(opened()).empty(); }, 10s));
    EXPECT_TRUE(signInWindows().empty());
    const std::string page = readFile(opened());
    ASSERT_EQ(secondStart(browse(page.substr(0, page.find('\n')))), 0);
    expectSignedIn("signed-in-slow-desktop.png");
}

// On a loaded machine `xdg-mime query` names the browser slowly (here: never). The desktop's
// files decide at once: the click opens the browser, and the button is ready again.
TEST_F(SignInE2E, ADesktopSlowToNameItsBrowserStillOpensTheBrowser) {
    useDesktop(true);
    const fs::path answering = dir_ / "bin" / "xdg-mime-answering";
    fs::rename(dir_ / "bin" / "xdg-mime", answering);
    testing::writeScript(dir_ / "bin" / "xdg-mime",
                         "[ \"$3\" = x-scheme-handler/https ] && exec sleep 600\nexec '" +
                             answering.string() + "' \"$@\"");
    startApp();
    QPushButton* button = login_->signInButton();
    button->click();
    ASSERT_TRUE(pumpUntil([&] { return !readFile(opened()).empty(); }, 20s));
    EXPECT_TRUE(signInWindows().empty());
    EXPECT_TRUE(button->isEnabled());
    const std::string page = readFile(opened());
    ASSERT_EQ(secondStart(browse(page.substr(0, page.find('\n')))), 0);
    expectSignedIn("signed-in-slow-browser-answer.png");
}

// A default browser that cannot start (its program exits at once): the browser is asked first,
// then the page shows in the embedded view instead of the click doing nothing.
TEST_F(SignInE2E, ABrowserThatCannotStartLeavesThePageToTheEmbeddedView) {
    useDesktop(true);
    testing::writeScript(dir_ / "bin" / "xdg-open",
                         "echo \"$1\" >> '" + opened().string() + "'\nexit 1");
    startApp();
    login_->signInButton()->click();
    ui::account::OAuthWebViewController* view = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (auto* window : QApplication::topLevelWidgets()) {
                if (auto* found = dynamic_cast<ui::account::OAuthWebViewController*>(window)) {
                    view = found;
                }
            }
            return view && view->isVisible();
        },
        20s));
    EXPECT_FALSE(readFile(opened()).empty()) << "the browser is tried first";
    grab(*view, "sign-in-browser-failed.png");
}

// The embedded page is a dialog of the main window with its Cancel translated; a wrong
// password leaves the provider's form with its message, and Escape cancels the sign-in.
TEST_F(SignInE2E, TheEmbeddedPageKeepsItsFormAfterAWrongPasswordAndEscapeCancels) {
    useDesktop(false);
    startApp();
    login_->signInButton()->click();
    QPointer<ui::account::OAuthWebViewController> view;
    bool loaded = false;
    ASSERT_TRUE(pumpUntil([&] {
        for (auto* window : QApplication::topLevelWidgets()) {
            if (auto* found = dynamic_cast<ui::account::OAuthWebViewController*>(window)) {
                if (view != found) {
                    view = found;
                    QObject::connect(view->webView(), &QWebEngineView::loadFinished,
                                     [&](bool ok) { loaded = ok; });
                }
            }
        }
        return loaded;
    }));
    EXPECT_EQ(view->windowType(), Qt::Dialog);
    EXPECT_EQ(view->parentWidget(), &running_->window());
    auto* cancel = view->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text().toStdString(), graph_->localizer()->string("cancel"));

    loaded = false;
    view->webView()->page()->runJavaScript(
        QStringLiteral("document.querySelector('input[name=login]').value = 'demo@qox.test';"
                       "document.querySelector('input[name=password]').value = 'not-the-password';"
                       "document.querySelector('form').submit();"));
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    std::optional<QString> text;
    view->webView()->page()->toPlainText([&](const QString& plain) { text = plain; });
    ASSERT_TRUE(pumpUntil([&] { return text.has_value(); }, 10s));
    EXPECT_TRUE(text->contains(QStringLiteral("Wrong e-mail address or password.")))
        << text->toStdString();
    EXPECT_TRUE(text->contains(QStringLiteral("E-mail"))) << "the form is still there";
    grab(*view, "sign-in-wrong-password.png");

    QTest::keyClick(view->webView()->focusProxy() ? view->webView()->focusProxy() : view->webView(),
                    Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([&] { return view.isNull(); }, 10s)) << "Escape closes the page";
    EXPECT_FALSE(graph_->makeUser()->loggedIn());
    EXPECT_TRUE(pumpUntil([&] { return login_->signInButton()->isEnabled(); }, 10s));
}

// The sign-in screen's account sheet, opened as the login model opens it for a login with
// several VPN accounts (an outcome the code exchange itself never reports): cancelling it signs
// the user out and records the bundle's data-store version, so the next start keeps the store.
TEST_F(SignInE2E, CancellingTheAccountSheetSignsOutAndRecordsTheDataStoreVersion) {
    useDesktop(true);
    startApp();
    const std::int64_t bundled = graph_->bundleConfiguration().dataStoreVersion();
    graph_->makeAppPreferences()->setDataStoreVersion(bundled + 1);
    // Half-way through a sign-in: the account's name is known, no account is chosen yet.
    graph_->makeUser()->setVpnUsername("qoxdemo1");

    login_->model().showAccountSelection();
    QDialog* sheet = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        sheet = running_->window().findChild<QDialog*>(
            QString::fromLatin1(ui::account::SwitchAccountViewController::kScene));
        return sheet && sheet->isVisible();
    }));
    sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();

    ASSERT_TRUE(pumpUntil([&] { return graph_->makeUser()->vpnUsername().empty(); }, 10s));
    EXPECT_FALSE(graph_->makeUser()->loggedIn());
    EXPECT_EQ(graph_->makeAppPreferences()->dataStoreVersion(), bundled);
}

// The sign-in keeps the account's identifier: the support tab's member link opens the
// provider's tickets page for that account, and signing out forgets it.
TEST_F(SignInE2E, TheMemberLinkNamesTheSignedInAccount) {
    useDesktop(true);
    startApp();
    login_->signInButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !readFile(opened()).empty(); }, 10s));
    std::string page = readFile(opened());
    ASSERT_EQ(secondStart(browse(page.substr(0, page.find('\n')))), 0);
    expectSignedIn("signed-in-member-link.png");
    const auto demo = state_->userByLogin(provider::AccountState::kDemoLogin);
    ASSERT_TRUE(demo);
    EXPECT_EQ(graph_->makeUser()->uuid(), demo->uuid);

    fs::remove(opened());
    auto& window = running_->window();
    window.findChild<QAbstractButton*>(QStringLiteral("tab3"))->click();
    window.findChild<QAbstractButton*>(QStringLiteral("selector1"))->click();
    QPushButton* memberArea = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (auto* button : window.findChildren<QPushButton*>(QStringLiteral("memberAreaButton")))
            if (button->isVisible()) memberArea = button;
        return memberArea != nullptr;
    }));
    memberArea->click();
    const std::string tickets = graph_->webLinks()->urlString(core::WebLink::Tickets);
    std::string link;
    ASSERT_TRUE(pumpUntil(
        [&] {
            link = readFile(opened());
            return link.rfind(tickets + "?", 0) == 0;
        },
        10s))
        << link;
    link = link.substr(0, link.find('\n'));
    EXPECT_NE(link.find("uuid=" + demo->uuid), std::string::npos) << link;
    auto client = provider::testing::verifiedClient(*server_);
    auto answer = client->Get(link.substr(link.find('/', link.find("://") + 3)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << link;

    running_->logout();
    ASSERT_TRUE(pumpUntil([&] { return !graph_->makeUser()->loggedIn(); }, 10s));
    EXPECT_TRUE(graph_->makeUser()->uuid().empty());
}

// Two accounts in a row: what the first left on its screens (the troubleshooting page, a ticket
// being written, its profile and notifications) is gone when the second signs in.
TEST_F(SignInE2E, TheNextAccountMeetsFreshScreens) {
    auto second = *state_->userByLogin(provider::AccountState::kDemoLogin);
    second.login = "second@qox.test";
    second.password = "second-pass-1";
    second.uuid = "uuid-second";
    second.clientId += 1;
    second.vpnAccounts.at(0).username = "second-vpn";
    state_->putUser(second);

    useDesktop(true);
    startApp();
    auto signInAs = [&](const std::string& login, const std::string& password) {
        fs::remove(opened());
        login_ = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            login_ = findScreen<ui::account::LoginViewController>(running_->window());
            return login_ && login_->isVisible() && login_->signInButton()->isEnabled();
        }));
        login_->signInButton()->click();
        ASSERT_TRUE(pumpUntil([&] { return !readFile(opened()).empty(); }, 10s));
        std::string page = readFile(opened());
        page = page.substr(0, page.find('\n'));
        ASSERT_EQ(secondStart(provider::testing::submitSignInPage(*server_, page, login, password)),
                  0);
        auto* initial = findScreen<launch::InitialViewController>(running_->window());
        ASSERT_TRUE(pumpUntil([&] { return initial->selectedTab() == 1; }, 30s));
    };
    auto& window = running_->window();
    auto visible = [&window]<typename T>(const QString& name) -> T* {
        for (auto* widget : window.findChildren<T*>(name))
            if (widget->isVisible()) return widget;
        return nullptr;
    };

    signInAs(provider::AccountState::kDemoLogin, kDemoPassword);
    if (HasFatalFailure()) return;
    // The first account's troubleshooting page, and a ticket it began to write.
    window.findChild<QAbstractButton*>(QStringLiteral("tab0"))->click();
    platform::NotificationCenter::defaultCenter().post("RequestTroubleshootForUTC",
                                                       std::any(std::map<std::string, std::any>{}));
    ASSERT_TRUE(
        pumpUntil([&] { return visible.operator()<QWidget>(QStringLiteral("troubleshootPage")); }));
    QPointer<QWidget> troubleshooting =
        visible.operator()<QWidget>(QStringLiteral("troubleshootPage"));
    window.findChild<QAbstractButton*>(QStringLiteral("tab3"))->click();
    window.findChild<QAbstractButton*>(QStringLiteral("selector1"))->click();
    QPlainTextEdit* message = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        message = visible.operator()<QPlainTextEdit>(QStringLiteral("textViewMessage"));
        return message != nullptr;
    }));
    QTest::keyClicks(message, QStringLiteral("first account's words"));
    QPointer<QPlainTextEdit> firstMessage = message;
    for (const char* tab : {"tab2", "tab4"}) {
        window.findChild<QAbstractButton*>(QString::fromLatin1(tab))->click();
        QCoreApplication::processEvents();
    }
    std::vector<QPointer<QWidget>> firstScreens;
    for (auto* widget : window.findChildren<QWidget*>())
        if (widget->objectName() == QStringLiteral("appMain")) firstScreens.emplace_back(widget);
    ASSERT_EQ(firstScreens.size(), 1u);

    running_->logout();
    ASSERT_TRUE(pumpUntil([&] { return !graph_->makeUser()->loggedIn(); }, 10s));
    // Every screen of the first account went with it.
    ASSERT_TRUE(pumpUntil([&] { return !troubleshooting && !firstMessage && !firstScreens[0]; }));

    signInAs(second.login, second.password);
    if (HasFatalFailure()) return;
    EXPECT_EQ(graph_->makeUser()->vpnUsername(), "second-vpn");
    // The second account starts on the dashboard, not on the first one's troubleshooting page.
    window.findChild<QAbstractButton*>(QStringLiteral("tab0"))->click();
    ASSERT_TRUE(pumpUntil([&] {
        return visible.operator()<QWidget>(QStringLiteral("btnRecommendedLocation")) != nullptr;
    }));
    EXPECT_EQ(visible.operator()<QWidget>(QStringLiteral("troubleshootPage")), nullptr);
    window.findChild<QAbstractButton*>(QStringLiteral("tab3"))->click();
    window.findChild<QAbstractButton*>(QStringLiteral("selector1"))->click();
    ASSERT_TRUE(pumpUntil([&] {
        message = visible.operator()<QPlainTextEdit>(QStringLiteral("textViewMessage"));
        return message != nullptr;
    }));
    EXPECT_TRUE(message->toPlainText().isEmpty());
    grab(window, "second-account-support.png");
}

// The app as a new user goes through it, once in each language it offers (the stored choice,
// whatever the system's): the sign-in screen and its carousel, the sign-in, every side tab,
// the side menu and the connection details, a connection, and the questions before signing
// out and quitting while connected. Every text the screens ask for is in the chosen language's
// table: a missing key is a warning in the log, and none may show. Each screen is grabbed at
// the default and the minimum window size.
class AppTextsE2E : public SignInE2E, public ::testing::WithParamInterface<const char*> {
  protected:
    void grabSizes(const std::string& screen) {
        auto& window = running_->window();
        const struct {
            const char* name;
            QSize size;
        } sizes[] = {{"default", QSize(760, 500)}, {"minimum", QSize(670, 417)}};
        for (const auto& size : sizes) {
            window.resize(size.size);
            QCoreApplication::processEvents();
            EXPECT_EQ(window.size(), size.size) << screen << " at " << size.name;
            const std::string name =
                std::string("texts-") + GetParam() + "-" + size.name + "-" + screen + ".png";
            grab(window, name.c_str());
        }
        window.resize(760, 500);
        QCoreApplication::processEvents();
    }

    // The alert on screen, if any.
    static kit::AlertDialog* shownAlert() {
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (auto* alert = dynamic_cast<kit::AlertDialog*>(widget); alert && alert->isVisible())
                return alert;
        }
        return nullptr;
    }

    // Waits for a question, checks it shows texts rather than keys, and declines it.
    void declineQuestion(const char* key) {
        kit::AlertDialog* alert = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (alert = shownAlert()) != nullptr; }, 10s)) << key;
        const QString message = alert->findChild<QLabel*>(QStringLiteral("alertMessage"))->text();
        EXPECT_NE(message.toStdString(), key);
        grab(*alert, (std::string("texts-") + GetParam() + "-" + key + ".png").c_str());
        ASSERT_GE(alert->buttonCount(), 2);
        alert->button(1)->click();
        EXPECT_TRUE(pumpUntil([&] { return shownAlert() == nullptr; }, 5s)) << key;
    }
};

TEST_P(AppTextsE2E, EveryTextTheScreensAskForIsInTheChosenLanguage) {
    platform::UserDefaults::standard()->set(core::LanguageManager::kPreferredLanguageCodeKey,
                                            std::string(GetParam()));
    std::mutex mutex;
    std::vector<std::string> missing;
    const auto previous = platform::Log::setSink([&](std::string_view line) {
        if (line.find("may not be present") == std::string_view::npos) return;
        std::lock_guard lock(mutex);
        missing.emplace_back(line);
    });
    useDesktop(true);
    startApp();
    EXPECT_EQ(QLocale().name().left(2).toStdString(), GetParam()) << "numbers and dates follow";
    for (int dot = 3; dot >= 1; --dot) {
        login_->findChild<QPushButton*>(QStringLiteral("btnDot%1").arg(dot))->click();
        pumpUntil([] { return false; }, 700ms);
        grabSizes("sign-in-page" + std::to_string(dot));
    }

    login_->signInButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !readFile(opened()).empty(); }, 10s));
    std::string page = readFile(opened());
    ASSERT_EQ(secondStart(browse(page.substr(0, page.find('\n')))), 0);
    expectSignedIn((std::string("texts-") + GetParam() + "-signed-in.png").c_str());

    auto& window = running_->window();
    const struct {
        int tag;
        const char* screen;
    } tabs[] = {{1, "locations"}, {2, "notifications"}, {3, "support"},
                {4, "profile"},   {5, "refer"},         {6, "devices"},
                {7, "settings"},  {8, "menu"},          {0, "home"}};
    for (const auto& tab : tabs) {
        auto* button = window.findChild<QAbstractButton*>(QStringLiteral("tab%1").arg(tab.tag));
        ASSERT_NE(button, nullptr) << tab.screen;
        button->click();
        pumpUntil([] { return false; }, 600ms);
        grabSizes(tab.screen);
    }
    window.findChild<QAbstractButton*>(QStringLiteral("menuButton"))->click();
    pumpUntil([] { return false; }, 500ms);
    grabSizes("side-menu");
    window.findChild<QAbstractButton*>(QStringLiteral("menuButton"))->click();
    pumpUntil([] { return false; }, 500ms);

    QPushButton* connect = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            connect = window.findChild<QPushButton*>(QStringLiteral("btnRecommendedLocation"));
            return connect && connect->isVisible() && connect->isEnabled() &&
                   graph_->makeAppPreferences()->recommendedServer<catalogue::Server>();
        },
        20s));
    connect->click();
    auto manager = graph_->sdk()->sharedManager();
    ASSERT_TRUE(pumpUntil([&] { return manager->status() == sdk::vpn_status::kConnected; }, 30s));
    window.findChild<QAbstractButton*>(QStringLiteral("btn_show_connection_details"))->click();
    pumpUntil([] { return false; }, 800ms);
    grabSizes("connected-details");

    running_->logout();
    declineQuestion("logout.connected.alert.title");
    EXPECT_TRUE(graph_->makeUser()->loggedIn());
    running_->requestQuit(true);
    declineQuestion("app.quit");
    EXPECT_EQ(manager->status(), sdk::vpn_status::kConnected);
    manager->disconnect();
    EXPECT_TRUE(pumpUntil([&] { return manager->status() == sdk::vpn_status::kDisconnected; }));

    platform::Log::setSink(previous);
    std::string lines;
    for (const auto& line : missing) lines += line + "\n";
    EXPECT_TRUE(missing.empty()) << lines;
}

INSTANTIATE_TEST_SUITE_P(Languages, AppTextsE2E, ::testing::Values("en", "pl"));

}  // namespace
}  // namespace qox::app
