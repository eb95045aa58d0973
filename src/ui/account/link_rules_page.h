#pragma once

#include "platform/log.h"
#include "ui/account/refusing_scheme_handler.h"
#include "ui/account/sign_in_scheme.h"
#include "ui/account/user_gesture_tracker.h"
#include "ui/kit/link_rules.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QUrl>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <functional>
#include <string>
#include <utility>

class QWebEngineProfile;

namespace qox::ui::account {

// The page of every web view of the app: each navigation is decided by the app's one set of
// link rules (kit::decideNavigation). A web link that leaves the page goes to `openInBrowser`;
// anything else is refused with a log line, so no other scheme reaches the desktop's opener
// (WebEngine hands a scheme it does not load to it only once the page has accepted it).
// WebEngine calls a script's navigation a clicked link too: only one that follows the user's
// own click or key press in the view (see showIn) counts as the user's. The app's pages need
// no dialogs of their own, so a page's alert, confirm and prompt show nothing: closing one would
// be a click or Return in the view that the page's script asked for. Nor does a page's prompt
// on being left (beforeunload) hold a navigation back: the link rules decide it as any other.
class LinkRulesPage : public QWebEnginePage {
  public:
    using Opener = std::function<void(const std::string& url)>;

    // A null profile is the default one.
    LinkRulesPage(kit::WebPageKind kind, Opener openInBrowser, QWebEngineProfile* profile,
                  QObject* parent)
        : QWebEnginePage(profile, parent),
          kind_(kind),
          openInBrowser_(std::move(openInBrowser)),
          gestures_(new UserGestureTracker(this)),
          javascriptLinkMark_(
              QStringLiteral("qox-refused-javascript-link-%1")
                  .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))) {
        refuseJavascriptLinks();
        RefusingSchemeHandler::installIn(this->profile(), kSignInScheme);
        // WebEngine would drop an unknown scheme that no click asked for on its own, unlogged;
        // this way every one comes to acceptNavigationRequest, whose rules refuse and log it.
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
        // Told with the window's address before WebEngine asks for a page to show it in (none:
        // the window is never made), so a new window's link goes by the same rules.
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) {
                    decideNewWindow(request.requestedUrl(), gestures_->take());
                });
    }

    kit::WebPageKind kind() const { return kind_; }

    // Shows the page in `view`; the user's clicks and key presses there are the gestures that
    // let a link leave. A page shown otherwise sends no link out.
    void showIn(QWebEngineView* view) {
        gestures_->watch(view);
        view->setPage(this);
    }

    // The decision for one navigation in the page, acted on: true lets it go on in the view.
    bool decide(const QUrl& url, kit::NavigationCause cause) {
        const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
        switch (kit::decideNavigation(kind_, address, cause)) {
            case kit::NavigationDecision::Allow:
                return true;
            case kit::NavigationDecision::OpenInBrowser:
                if (openInBrowser_) openInBrowser_(address);
                return false;
            case kit::NavigationDecision::Refuse:
                platform::Log::line("WebPage", kit::refusedNavigationLine(kind_, address, cause));
                return false;
        }
        return false;
    }

    // The decision for a link that asks for a new window, acted on: a link that stays in the
    // view loads there.
    void decideNewWindow(const QUrl& url, bool userGesture) {
        const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
        switch (kit::decideNewWindow(kind_, address, userGesture)) {
            case kit::NavigationDecision::Allow:
                load(url);
                return;
            case kit::NavigationDecision::OpenInBrowser:
                if (openInBrowser_) openInBrowser_(address);
                return;
            case kit::NavigationDecision::Refuse:
                platform::Log::line("WebPage", kit::refusedNavigationLine(
                                                   kind_, address,
                                                   userGesture ? kit::NavigationCause::UserLink
                                                               : kit::NavigationCause::ScriptLink,
                                                   true));
                return;
        }
    }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
        if (type != NavigationTypeLinkClicked) return decide(url, kit::NavigationCause::PageLoad);
        return decide(url, gestures_->take() ? kit::NavigationCause::UserLink
                                             : kit::NavigationCause::ScriptLink);
    }

    // No page of the app opens a window of its own (newWindowRequested decided it already).
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceID) override {
        if (message == javascriptLinkMark_) {
            platform::Log::line("WebPage", kit::refusedNavigationLine(kind_, "javascript:"));
            return;
        }
        // The engine stops a page's move to a data: address itself, before the page is asked,
        // and tells only the console: a refusal all the same.
        static const QString dataRefusal =
            QStringLiteral("Not allowed to navigate top frame to data URL: ");
        if (level == ErrorMessageLevel && message.startsWith(dataRefusal)) {
            platform::Log::line("WebPage", kit::refusedNavigationLine(kind_, "data:"));
            return;
        }
        // It stops a web page's link, window or image of a local file the same way.
        static const QString localRefusal = QStringLiteral("Not allowed to load local resource: ");
        if (level == ErrorMessageLevel && message.startsWith(localRefusal)) {
            platform::Log::line(
                "WebPage",
                kit::refusedByEngineLine(kind_, message.mid(localRefusal.size()).toStdString()));
            return;
        }
        QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
    }

    void javaScriptAlert(const QUrl&, const QString&) override { refuseDialog("alert"); }
    bool javaScriptConfirm(const QUrl&, const QString& message) override {
        // The engine asks a page's prompt on being left (beforeunload) as a confirm with this
        // question of its own. Leaving lets the navigation on to the link rules. A page's own
        // confirm in the very same words is taken for it: the answer reaches nothing outside
        // the page.
        if (message == leavePrompt()) {
            platform::Log::line("WebPage", "The " + std::string(kit::pageName(kind_)) +
                                               " page's prompt on being left was not shown; the "
                                               "navigation goes on to the link rules");
            return true;
        }
        refuseDialog("confirm");
        return false;
    }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
        refuseDialog("prompt");
        return false;
    }

  private:
    static QString leavePrompt() {
        return QCoreApplication::translate("QWebEnginePage",
                                           "Are you sure you want to leave this page? Changes "
                                           "that you made may not be saved.");
    }

    void refuseDialog(const char* kind) {
        platform::Log::line("WebPage", "The " + std::string(kit::pageName(kind_)) + " page's own " +
                                           kind + " dialog was not shown");
    }

    // WebEngine runs a javascript: link in the renderer without asking the page, so a script of
    // the app's own (in a world the page cannot reach) cancels a click on one before it runs
    // and reports it with a mark the page cannot know.
    void refuseJavascriptLinks() {
        QWebEngineScript script;
        script.setName(QStringLiteral("qox-refuse-javascript-links"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(true);
        script.setSourceCode(QStringLiteral(R"JS((function () {
  var mark = '%1';
  function refuse(event) {
    var node = event.target;
    if (node && node.nodeType !== 1) node = node.parentElement;
    var link = node && node.closest ? node.closest('a[href], area[href]') : null;
    if (!link) return;
    var href = link.getAttribute('href') || '';
    var scheme;
    try { scheme = new URL(href, document.baseURI).protocol; } catch (e) { return; }
    if (scheme !== 'javascript:') return;
    event.preventDefault();
    console.log(mark);
  }
  window.addEventListener('click', refuse, true);
  window.addEventListener('auxclick', refuse, true);
})();)JS")
                                 .arg(javascriptLinkMark_));
        scripts().insert(script);
    }

    kit::WebPageKind kind_;
    Opener openInBrowser_;
    UserGestureTracker* gestures_;
    QString javascriptLinkMark_;
};

}  // namespace qox::ui::account
