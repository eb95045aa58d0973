// Every web page of the app (release notes, sign-in, add-ons, help centre, FAQ) follows one set
// of link rules: web links stay in the view or go to the browser by the page's kind; any other
// scheme is refused with a log line and never reaches an opener.
#include "../../platform/log_capture.h"
#include "ui/account/link_rules_page.h"
#include "ui/account/oauth_web_view_controller.h"
#include "ui/account/web_sign_in.h"
#include "ui/support/support_web_page.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qox::ui::account {
namespace {

using kit::NavigationDecision;
using kit::WebPageKind;
using D = NavigationDecision;

constexpr WebPageKind kKinds[] = {WebPageKind::Faq, WebPageKind::HelpCentre,
                                  WebPageKind::ReleaseNotes, WebPageKind::SignIn,
                                  WebPageKind::Addon};

struct SchemeCase {
    std::string url;
    bool clicked;
    // By kind, in kKinds' order.
    std::vector<D> decisions;
};

std::vector<SchemeCase> schemeCases() {
    const D A = D::Allow, B = D::OpenInBrowser, R = D::Refuse;
    const std::vector<D> refused(5, R);
    return {
        {"https://w.test/a", true, {B, A, B, A, A}},
        {"HTTP://w.test/a", true, {B, A, B, A, A}},
        {"ssh://user@host.test", true, refused},
        {"mailto:support@qox.test", true, refused},
        {"file:///etc/hostname", true, refused},
        {"qoxvpn-test://open", true, refused},
        {"b2bqoxvpn://apps.test/callback?code=x", true, refused},
        {"javascript:alert(1)", true, refused},
        {"data:text/html,<p>", true, refused},
        {"tel:+48123", true, refused},
        {"", true, std::vector<D>(5, A)},
        {"https://w.test/?mode=light", false, std::vector<D>(5, A)},
        {"data:text/html,<p>", false, std::vector<D>(5, A)},
        {"about:blank", false, std::vector<D>(5, A)},
        {"file:///etc/hostname", false, refused},
        {"ssh://user@host.test", false, refused},
        {"qoxvpn-test://open", false, refused},
    };
}

TEST(WebLinkRulesTest, EachPageKindTakesOnlyWebLinks) {
    for (const auto& c : schemeCases()) {
        for (std::size_t k = 0; k < std::size(kKinds); ++k) {
            SCOPED_TRACE(c.url + (c.clicked ? " clicked on " : " loaded on ") +
                         std::string(kit::pageName(kKinds[k])));
            EXPECT_EQ(kit::decideNavigation(kKinds[k], c.url, c.clicked), c.decisions[k]);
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
            SCOPED_TRACE(c.url + (c.clicked ? " clicked on " : " loaded on ") +
                         std::string(kit::pageName(kind)));
            opened.clear();
            platform::testing::LogCapture log;
            const bool goesOn = page->decide(QUrl(QString::fromStdString(c.url)),
                                             c.clicked ? QWebEnginePage::NavigationTypeLinkClicked
                                                       : QWebEnginePage::NavigationTypeRedirect);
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

}  // namespace
}  // namespace qox::ui::account
