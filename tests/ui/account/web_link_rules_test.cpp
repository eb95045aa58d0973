// Every web page of the app (release notes, sign-in, add-ons, help centre, FAQ) follows one set
// of link rules: web links stay in the view or go to the browser by the page's kind; any other
// scheme is refused with a log line and never reaches an opener.
#include "../../platform/log_capture.h"
#include "../../platform/temp_dir.h"
#include "provider/provider_server.h"
#include "provider_key.h"
#include "ui/account/link_rules_page.h"
#include "ui/account/oauth_web_view_controller.h"
#include "ui/account/web_sign_in.h"
#include "ui/support/support_web_page.h"
#include "web_page_ready.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qox::ui::account {
namespace {

// The sign-in scheme is known before the first web view is made, as the app's module entry does.
const bool signInSchemeRegistered = [] {
    registerSignInScheme();
    return true;
}();

using kit::NavigationDecision;
using kit::WebPageKind;
using D = NavigationDecision;

constexpr WebPageKind kKinds[] = {WebPageKind::Faq, WebPageKind::HelpCentre,
                                  WebPageKind::ReleaseNotes, WebPageKind::SignIn,
                                  WebPageKind::Addon};

using Cause = kit::NavigationCause;

struct SchemeCase {
    std::string url;
    Cause cause;
    // By kind, in kKinds' order.
    std::vector<D> decisions;
};

std::string causeName(Cause cause) {
    switch (cause) {
        case Cause::PageLoad:
            return " loaded on ";
        case Cause::UserLink:
            return " clicked on ";
        case Cause::ScriptLink:
            return " followed by script on ";
    }
    return "";
}

std::vector<SchemeCase> schemeCases() {
    const D A = D::Allow, B = D::OpenInBrowser, R = D::Refuse;
    const std::vector<D> refused(5, R);
    const Cause user = Cause::UserLink, load = Cause::PageLoad, script = Cause::ScriptLink;
    return {
        {"https://w.test/a", user, {B, A, B, A, A}},
        {"HTTP://w.test/a", user, {B, A, B, A, A}},
        {"ssh://user@host.test", user, refused},
        {"mailto:support@qox.test", user, refused},
        {"file:///etc/hostname", user, refused},
        {"qoxvpn-test://open", user, refused},
        {"b2bqoxvpn://apps.test/callback?code=x", user, refused},
        {"javascript:alert(1)", user, refused},
        {"data:text/html,<p>", user, refused},
        {"tel:+48123", user, refused},
        {"", user, std::vector<D>(5, A)},
        {"https://w.test/?mode=light", load, std::vector<D>(5, A)},
        {"data:text/html,<p>", load, std::vector<D>(5, A)},
        {"about:blank", load, std::vector<D>(5, A)},
        {"file:///etc/hostname", load, refused},
        {"ssh://user@host.test", load, refused},
        {"qoxvpn-test://open", load, refused},
        // The page's script: nothing leaves for the browser; pages whose links load in the
        // view still load it there.
        {"https://host.test/a", script, {R, A, R, A, A}},
        {"ssh://user@host.test", script, refused},
        {"qoxvpn-test://open", script, refused},
        {"", script, std::vector<D>(5, A)},
    };
}

TEST(WebLinkRulesTest, EachPageKindTakesOnlyWebLinks) {
    for (const auto& c : schemeCases()) {
        for (std::size_t k = 0; k < std::size(kKinds); ++k) {
            SCOPED_TRACE(c.url + causeName(c.cause) + std::string(kit::pageName(kKinds[k])));
            EXPECT_EQ(kit::decideNavigation(kKinds[k], c.url, c.cause), c.decisions[k]);
        }
    }
}

// A link that asks for a new window goes as the page's links go, when the user clicked it;
// the page's own windows open nothing.
TEST(WebLinkRulesTest, ANewWindowNeedsTheUsersClick) {
    const D A = D::Allow, B = D::OpenInBrowser, R = D::Refuse;
    const std::vector<D> refused(5, R);
    struct Case {
        std::string url;
        bool userGesture;
        std::vector<D> decisions;
    };
    const std::vector<Case> cases = {
        {"https://w.test/a", true, {B, A, B, A, A}},
        {"https://w.test/a", false, refused},
        {"ssh://user@host.test", true, refused},
        {"file:///etc/hostname", true, refused},
        {"about:blank", true, refused},
        {"", true, refused},
    };
    for (const auto& c : cases) {
        for (std::size_t k = 0; k < std::size(kKinds); ++k) {
            SCOPED_TRACE(c.url + (c.userGesture ? " clicked on " : " opened by script on ") +
                         std::string(kit::pageName(kKinds[k])));
            EXPECT_EQ(kit::decideNewWindow(kKinds[k], c.url, c.userGesture), c.decisions[k]);
        }
    }
}

// The real views of each kind, as the app's factories make them, and the page each holds.
struct MadeView {
    std::unique_ptr<QWidget> owner;
    QWebEnginePage* page = nullptr;
};

MadeView makeView(WebPageKind kind, std::function<void(const std::string&)> opener) {
    MadeView made;
    const auto& views = linkedWebViews();
    switch (kind) {
        case WebPageKind::Faq:
        case WebPageKind::HelpCentre: {
            support::SupportWebViewSetup setup;
            setup.kind = kind;
            setup.openInBrowser = opener;
            auto* view = support::makeSupportWebView(setup, nullptr);
            made.owner.reset(view->widget());
            made.page = static_cast<QWebEngineView*>(view->widget())->page();
            break;
        }
        case WebPageKind::ReleaseNotes: {
            auto* view = views.pageView({}, opener, nullptr);
            made.owner.reset(view);
            made.page = static_cast<QWebEngineView*>(view)->page();
            break;
        }
        case WebPageKind::SignIn: {
            auto* view = static_cast<OAuthWebViewController*>(views.signInView({}, nullptr));
            made.owner.reset(view);
            made.page = view->webView()->page();
            break;
        }
        case WebPageKind::Addon: {
            auto* dialog = views.addonDialog(AccountTexts(), "", {}, nullptr);
            made.owner.reset(dialog);
            made.page = dialog->findChild<QWebEngineView*>("webview")->page();
            break;
        }
    }
    return made;
}

TEST(WebLinkRulesTest, EachViewActsOnItsDecisions) {
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
        const WebPageKind kind = kKinds[k];
        std::vector<std::string> opened;
        auto made = makeView(kind, [&opened](const std::string& url) { opened.push_back(url); });
        auto* page = dynamic_cast<LinkRulesPage*>(made.page);
        ASSERT_NE(page, nullptr) << kit::pageName(kind);
        EXPECT_EQ(page->kind(), kind);
        for (const auto& c : schemeCases()) {
            SCOPED_TRACE(c.url + causeName(c.cause) + std::string(kit::pageName(kind)));
            opened.clear();
            platform::testing::LogCapture log;
            const bool goesOn = page->decide(QUrl(QString::fromStdString(c.url)), c.cause);
            const D expected = c.decisions[k];
            EXPECT_EQ(goesOn, expected == D::Allow);
            EXPECT_EQ(opened.size(), expected == D::OpenInBrowser ? 1u : 0u);
            const auto logged = log.lines();
            if (expected == D::Refuse) {
                ASSERT_EQ(logged.size(), 1u);
                EXPECT_NE(logged[0].find("refused a link"), std::string::npos) << logged[0];
                // The address itself (a code, a user name) stays out of the log.
                EXPECT_EQ(logged[0].find("host.test"), std::string::npos) << logged[0];
            } else {
                EXPECT_TRUE(logged.empty());
            }
        }
    }
}

// A real click on an ssh: link in a release-note page: WebEngine asks the page, which refuses
// and logs it; nothing reaches the opener (the desktop's xdg-open).
TEST(WebLinkRulesTest, AClickedSshLinkInReleaseNotesNeverLeavesTheApp) {
    std::vector<std::string> opened;
    auto made = makeView(WebPageKind::ReleaseNotes,
                         [&opened](const std::string& url) { opened.push_back(url); });
    auto* view = static_cast<QWebEngineView*>(made.owner.get());
    view->resize(400, 300);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    bool loaded = false;
    QObject::connect(view, &QWebEngineView::loadFinished, view, [&loaded](bool) { loaded = true; });
    view->setHtml(QStringLiteral(
        "<html><body style='margin:0'><a href='ssh://user@host.test' style='display:block;"
        "width:400px;height:300px'>ssh</a></body></html>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 20000));
    ASSERT_TRUE(qox::testing::waitUntilPainted(*view->page()));
    platform::testing::LogCapture log;
    QWidget* input = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(100, 100));
    const bool refused = QTest::qWaitFor(
        [&] {
            for (const auto& line : log.lines())
                if (line.find("release notes page refused a link to a ssh:") != std::string::npos)
                    return true;
            return false;
        },
        10000);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(opened.empty());
}

// A real page of a kind, shown offscreen as the app shows it, with what left it recorded.
class ShownPage {
  public:
    explicit ShownPage(WebPageKind kind)
        : made_(makeView(kind, [this](const std::string& url) { opened.push_back(url); })) {
        view_ = QWebEngineView::forPage(made_.page);
        made_.owner->resize(400, 300);
        made_.owner->show();
    }

    // Loads `body` (the page's own address stays about:blank, or is `base`) and waits until it
    // has loaded and painted.
    bool load(const QString& body, const QUrl& base = {}) {
        if (!QTest::qWaitForWindowExposed(made_.owner.get())) return false;
        bool loaded = false;
        const auto connection = QObject::connect(view_, &QWebEngineView::loadFinished, view_,
                                                 [&loaded](bool) { loaded = true; });
        view_->setHtml(QStringLiteral("<html><body style='margin:0'>") + body +
                           QStringLiteral("</body></html>"),
                       base);
        const bool done = QTest::qWaitFor([&] { return loaded; }, 20000);
        // Later loads (the page's own navigations) must not reach the gone flag.
        QObject::disconnect(connection);
        return done && qox::testing::waitUntilPainted(*made_.page);
    }

    // Loads `url` and waits until it has loaded and painted.
    bool open(const QUrl& url) {
        if (!QTest::qWaitForWindowExposed(made_.owner.get())) return false;
        bool loaded = false;
        const auto connection = QObject::connect(view_, &QWebEngineView::loadFinished, view_,
                                                 [&loaded](bool) { loaded = true; });
        view_->load(url);
        const bool done = QTest::qWaitFor([&] { return loaded; }, 20000);
        QObject::disconnect(connection);
        return done && qox::testing::waitUntilPainted(*made_.page);
    }

    // Where the user's mouse and keys go.
    QWidget* input() const { return view_->focusProxy() ? view_->focusProxy() : view_; }
    QWebEngineView* view() const { return view_; }

    // Waits for a log line holding `text`.
    bool logged(const std::string& text, int timeoutMs = 10000) {
        return QTest::qWaitFor(
            [&] {
                for (const auto& line : log.lines())
                    if (line.find(text) != std::string::npos) return true;
                return false;
            },
            timeoutMs);
    }

    // The page's answer to `script`, run in its own world.
    QString evaluate(const QString& script) {
        QString result;
        bool done = false;
        made_.page->runJavaScript(script, [&](const QVariant& value) {
            result = value.toString();
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000)) return QStringLiteral("no answer");
        return result;
    }

    std::vector<std::string> opened;
    platform::testing::LogCapture log;

  private:
    MadeView made_;
    QWebEngineView* view_ = nullptr;
};

// Pages served over HTTP on loopback, as the app's pages come from a web server.
class ServedPages {
  public:
    ServedPages() {
        provider::ProviderOptions options;
        options.stateDir = dir_.file("provider");
        options.rsaKeyFile = qox::testing::sharedProviderKeyFile();
        options.tls = false;
        server_ = std::make_unique<provider::ProviderServer>(options);
        server_->get("/pages/([a-z-]+)", [this](const provider::ProviderRequest& request,
                                                provider::ProviderReply& reply) {
            std::lock_guard lock(mutex_);
            const auto found = pages_.find(request.pathMatches[1]);
            reply.contentType = "text/html; charset=utf-8";
            reply.status = found == pages_.end() ? 404 : 200;
            reply.body =
                "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
                "<body style='margin:0'>" +
                (found == pages_.end() ? std::string() : found->second) + "</body></html>";
        });
        started_ = server_->start().ok();
    }

    bool started() const { return started_; }

    // Serves `body` at /pages/<name> from now on; its address.
    QUrl serve(const std::string& name, const QString& body) {
        std::lock_guard lock(mutex_);
        pages_[name] = body.toStdString();
        return address(name);
    }
    QUrl address(const std::string& name) const {
        return QUrl(QString::fromStdString(server_->baseUrl() + "/pages/" + name));
    }

  private:
    platform::testing::TempDir dir_;
    std::unique_ptr<provider::ProviderServer> server_;
    std::mutex mutex_;
    std::map<std::string, std::string> pages_;
    bool started_ = false;
};

// A link covering the whole view, so a click anywhere follows it.
QString fullLink(const QString& attributes) {
    return QStringLiteral("<a id='a' %1 style='display:block;width:400px;height:300px'>x</a>")
        .arg(attributes);
}

// A page's own script opens nothing on the desktop, however it asks: each attempt is refused
// with a log line, on both pages whose links go to the browser.
TEST(WebLinkRulesTest, APageScriptOpensNothingByItself) {
    struct Case {
        const char* name;
        QString body;
        std::string line;
    };
    const std::vector<Case> cases = {
        // After the page has loaded: while it loads, WebEngine calls the move a redirect,
        // which stays in the view as the page's own loads do.
        {"location",
         QStringLiteral("<script>onload = function () { setTimeout(function () {"
                        " location.href = 'https://w.test/x'; }, 0); };</script>"),
         "refused a link to a https: address that the user did not click"},
        {"scripted click",
         fullLink("href='https://w.test/x'") +
             QStringLiteral("<script>document.getElementById('a').click()"
                            "</script>"),
         "refused a link to a https: address that the user did not click"},
        {"window.open", QStringLiteral("<script>window.open('https://w.test/x')</script>"),
         "refused a new window for a https: address that the user did not click"},
        {"scripted click on a new-window link",
         fullLink("href='https://w.test/x' target='_blank'") +
             QStringLiteral("<script>document.getElementById('a').click()</script>"),
         "refused a new window for a https: address that the user did not click"},
    };
    for (const WebPageKind kind : {WebPageKind::Faq, WebPageKind::ReleaseNotes}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::string(kit::pageName(kind)));
            ShownPage page(kind);
            ASSERT_TRUE(page.load(c.body));
            EXPECT_TRUE(page.logged(c.line));
            EXPECT_TRUE(page.opened.empty());
        }
    }
}

// The user's own click or key press on a web link opens it once in the browser, whether the
// link asks for the same or a new window; what the page's script adds after it is refused.
TEST(WebLinkRulesTest, TheUsersClickOpensOneLink) {
    struct Case {
        const char* name;
        QString body;
        bool byKey;
        std::string opened;
    };
    const std::vector<Case> cases = {
        {"link", fullLink("href='https://w.test/one'"), false, "https://w.test/one"},
        {"new-window link", fullLink("href='https://w.test/blank' target='_blank'"), false,
         "https://w.test/blank"},
        {"window.open",
         fullLink("href='#' onclick=\"window.open('https://w.test/popup');"
                  "return false\""),
         false, "https://w.test/popup"},
        {"Return on a link",
         fullLink("href='https://w.test/key'") +
             QStringLiteral("<script>document.getElementById('a').focus()</script>"),
         true, "https://w.test/key"},
    };
    for (const WebPageKind kind : {WebPageKind::Faq, WebPageKind::ReleaseNotes}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::string(kit::pageName(kind)));
            ShownPage page(kind);
            ASSERT_TRUE(page.load(c.body));
            if (c.byKey) {
                page.view()->setFocus();
                QTest::keyClick(page.input(), Qt::Key_Return);
            } else {
                QTest::mouseClick(page.input(), Qt::LeftButton, {}, QPoint(100, 100));
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page.opened.empty(); }, 10000));
            EXPECT_EQ(page.opened, std::vector<std::string>{c.opened});
        }
    }
}

// One gesture, one link: the page's script that follows up on the user's click is refused.
TEST(WebLinkRulesTest, OneClickOpensAtMostOneLink) {
    ShownPage page(WebPageKind::Faq);
    ASSERT_TRUE(page.load(fullLink(
        "href='https://w.test/one' onclick=\"setTimeout(function () {"
        " location.href = 'https://w.test/two'; window.open('https://w.test/three'); }, 50)\"")));
    QTest::mouseClick(page.input(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(page.logged("refused a link to a https: address that the user did not click"));
    EXPECT_TRUE(page.logged("refused a new window for a https: address that the user did not"));
    EXPECT_EQ(page.opened, std::vector<std::string>{"https://w.test/one"});
}

// A page's own dialog is never shown, so closing it cannot pass for the user's click: the
// navigation the page's script makes after it is refused. Any dialog that comes up is closed
// as a user does it, with a click on its default button.
TEST(WebLinkRulesTest, APagesOwnDialogIsNoGestureOfTheUser) {
    const char* dialogs[] = {"alert('Continue')", "confirm('Continue?')",
                             "prompt('Continue?', 'yes')"};
    for (const char* dialog : dialogs) {
        SCOPED_TRACE(dialog);
        ShownPage page(WebPageKind::Faq);
        int shown = 0;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&shown] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QDialog*>(widget);
                if (!box || !box->isVisible()) continue;
                for (auto* button : box->findChildren<QPushButton*>()) {
                    if (!button->isDefault()) continue;
                    ++shown;
                    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                    return;
                }
            }
        });
        closer.start(20);
        ASSERT_TRUE(
            page.load(QStringLiteral("<script>onload = function () { setTimeout(function () { %1;"
                                     " location.href = 'https://w.test/x'; }, 0); };</script>")
                          .arg(QString::fromLatin1(dialog))));
        EXPECT_TRUE(page.logged("dialog was not shown"));
        EXPECT_TRUE(page.logged("refused a link to a https: address that the user did not click"));
        EXPECT_EQ(shown, 0);
        EXPECT_TRUE(page.opened.empty());
    }
}

// Other schemes are refused and logged however the page asks: a frame, a new window, a
// javascript: link (which WebEngine would run in the page without asking).
TEST(WebLinkRulesTest, OtherSchemesAreRefusedInFramesWindowsAndScriptLinks) {
    struct Case {
        const char* name;
        QString body;
        bool click;
        std::string line;
        QUrl base = {};
    };
    const std::vector<Case> cases = {
        {"frame", QStringLiteral("<iframe src='ssh://user@host.test/frame'></iframe>"), false,
         "refused a link to a ssh: address"},
        {"script",
         QStringLiteral("<script>onload = function () { setTimeout(function () {"
                        " location.href = 'mailto:a@host.test'; }, 0); };</script>"),
         false, "refused a link to a mailto: address"},
        {"link in a frame",
         QStringLiteral("<iframe style='border:0;width:400px;height:300px' srcdoc=\"") +
             fullLink("href='ssh://user@host.test/frame'").replace('"', "&quot;") +
             QStringLiteral("\"></iframe>"),
         true, "refused a link to a ssh: address"},
        {"new-window link", fullLink("href='ssh://user@host.test' target='_blank'"), true,
         "refused a new window for a ssh: address"},
        {"javascript: link", fullLink("href=\"javascript:document.title='ran'\""), true,
         "refused a link to a javascript: address"},
        // Addresses the engine itself stops before the page is asked are logged too.
        {"data: link", fullLink("href='data:text/html,<title>ran</title>'"), true,
         "refused a link to a data: address"},
        {"file: link", fullLink("href='file:///etc/hostname'"), true,
         "refused a link to a file: address"},
        {"sign-in link", fullLink("href='b2bqoxvpn://apps.test/callback?code=c&state=s'"), true,
         "refused a link to a b2bqoxvpn: address"},
        {"data: by script",
         QStringLiteral("<script>onload = function () { setTimeout(function () {"
                        " location.href = 'data:text/html,<title>ran</title>'; }, 0); };</script>"),
         false, "refused a link to a data: address"},
        {"file: by script",
         QStringLiteral("<script>onload = function () { setTimeout(function () {"
                        " location.href = 'file:///etc/hostname'; }, 0); };</script>"),
         false, "refused a link to a file: address"},
        // A web page's links to local files never reach the page's decision.
        {"file: link on a web page", fullLink("href='file:///etc/hostname'"), true,
         "refused a link to a file: address", QUrl(QStringLiteral("https://w.test/"))},
        {"sign-in link on a web page",
         fullLink("href='b2bqoxvpn://apps.test/callback?code=c&state=s'"), true,
         "refused a link to a b2bqoxvpn: address", QUrl(QStringLiteral("https://w.test/"))},
        {"javascript: link in a frame",
         QStringLiteral("<iframe style='border:0;width:400px;height:300px' srcdoc=\"") +
             fullLink("href='javascript:parent.document.title=&quot;ran&quot;'")
                 .replace('"', "&quot;") +
             QStringLiteral("\"></iframe>"),
         true, "refused a link to a javascript: address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShownPage page(WebPageKind::Faq);
        ASSERT_TRUE(page.load(c.body, c.base));
        if (c.click) QTest::mouseClick(page.input(), Qt::LeftButton, {}, QPoint(100, 100));
        EXPECT_TRUE(page.logged(c.line));
        // A script the link would have run has had every chance to run by now.
        page.evaluate(QStringLiteral("1"));
        EXPECT_NE(page.evaluate(QStringLiteral("document.title")), QStringLiteral("ran"));
        EXPECT_TRUE(page.opened.empty());
    }
}

// On a page served over HTTP the engine itself stops links, windows and images of local files
// and of the app's own sign-in scheme; each is logged all the same, and the page stays as it was.
TEST(WebLinkRulesTest, OnAServedPageEveryRefusalIsLogged) {
    ServedPages served;
    ASSERT_TRUE(served.started());
    const QString signIn = QStringLiteral("b2bqoxvpn://apps.test/callback?code=c&state=s");
    const QString file = QStringLiteral("file:///etc/hostname");
    const auto opens = [](const QString& url) {
        return fullLink(
            QStringLiteral("href='#' onclick=\"window.open('%1'); return false\"").arg(url));
    };
    const auto movesTo = [](const QString& url) {
        return QStringLiteral(
                   "<script>onload = function () { setTimeout(function () {"
                   " location.href = '%1'; }, 0); };</script>")
            .arg(url);
    };
    struct Case {
        const char* name;
        QString body;
        bool click;
        std::string line;
    };
    const std::string fileLine = "refused to open or load a file: address";
    const std::vector<Case> cases = {
        {"file: link", fullLink("href='" + file + "'"), true, fileLine},
        {"file: window", opens(file), true, fileLine},
        {"file: by script", movesTo(file), false, fileLine},
        {"file: image", QStringLiteral("<img src='%1'>").arg(file), false, fileLine},
        {"sign-in link", fullLink("href='" + signIn + "'"), true,
         "refused a link to a b2bqoxvpn: address"},
        {"sign-in window", opens(signIn), true, "refused a new window for a b2bqoxvpn: address"},
        {"sign-in by script", movesTo(signIn), false, "refused a link to a b2bqoxvpn: address"},
        {"sign-in image", QStringLiteral("<img src='%1'>").arg(signIn), false,
         "request for a b2bqoxvpn: address was refused"},
    };
    for (const WebPageKind kind : {WebPageKind::Faq, WebPageKind::HelpCentre}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::string(kit::pageName(kind)));
            ShownPage page(kind);
            const QUrl address = served.serve("case", c.body);
            ASSERT_TRUE(page.open(address));
            if (c.click) QTest::mouseClick(page.input(), Qt::LeftButton, {}, QPoint(100, 100));
            EXPECT_TRUE(page.logged(c.line));
            // Anything the refused address would have loaded has had every chance by now.
            page.evaluate(QStringLiteral("1"));
            EXPECT_EQ(page.view()->url(), address);
            EXPECT_TRUE(page.opened.empty());
        }
    }
}

// A page that asks to stay when it is left (beforeunload) keeps neither the user's link nor the
// page's own link rules from acting: the link opens in the browser, or loads in the view, and the
// prompt is logged as what it is.
TEST(WebLinkRulesTest, APagesPromptOnLeavingDoesNotHoldTheUsersLinkBack) {
    ServedPages served;
    ASSERT_TRUE(served.started());
    const QUrl next = served.serve("next", QStringLiteral("<title>next</title>next"));
    const QString stay[] = {
        QStringLiteral("<script>onbeforeunload = function () { return 'Stay'; };</script>"),
        QStringLiteral("<script>addEventListener('beforeunload', function (event) {"
                       " event.preventDefault(); event.returnValue = 'Stay'; });</script>"),
    };
    for (const QString& handler : stay) {
        SCOPED_TRACE(handler.toStdString());
        {
            ShownPage page(WebPageKind::Faq);
            ASSERT_TRUE(
                page.open(served.serve("faq", handler + fullLink("href='https://w.test/one'"))));
            QTest::mouseClick(page.input(), Qt::LeftButton, {}, QPoint(100, 100));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page.opened.empty(); }, 10000));
            EXPECT_EQ(page.opened, std::vector<std::string>{"https://w.test/one"});
            EXPECT_TRUE(page.logged("faq page's prompt on being left was not shown"));
            EXPECT_FALSE(page.logged("confirm dialog", 0));
        }
        {
            ShownPage page(WebPageKind::HelpCentre);
            ASSERT_TRUE(page.open(
                served.serve("help", handler + fullLink("href='" + next.toString() + "'"))));
            QTest::mouseClick(page.input(), Qt::LeftButton, {}, QPoint(100, 100));
            EXPECT_TRUE(QTest::qWaitFor([&] { return page.view()->url() == next; }, 10000));
            EXPECT_TRUE(page.logged("help centre page's prompt on being left was not shown"));
            EXPECT_FALSE(page.logged("confirm dialog", 0));
        }
    }
}

}  // namespace
}  // namespace qox::ui::account
