#include "ui/account/web_sign_in.h"

#include "ui/account/addon_dialog.h"
#include "ui/account/link_rules_page.h"
#include "ui/account/oauth_web_view_controller.h"
#include "ui/account/trusting_page.h"

#include <QPointer>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

namespace qox::ui::account {

namespace {

QWidget* makeAddonDialog(const AccountTexts& texts, const std::string& url,
                         const ExtraCaTrust& trust, QWidget* parent) {
    auto* dialog = new AddonDialog(texts, parent, trust);
    if (!url.empty()) dialog->setAddonURL(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    return dialog;
}

QWidget* makeSignInView(const ExtraCaTrust& trust, QWidget* parent) {
    return new OAuthWebViewController(trust, true, parent);
}

QWidget* openSignInWindow(const std::string& url, const std::string& redirectUri,
                          ExtraCaTrust trust, std::function<void(const std::string&)> onRedirect,
                          std::function<void()> onCancel, QWidget* parent) {
    auto* view = new OAuthWebViewController(std::move(trust), true, parent);
    // A dialog of the main window: it stays over it and goes with it.
    view->setWindowFlags(Qt::Dialog);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowModality(Qt::WindowModal);
    view->setInterceptURLString(QString::fromStdString(redirectUri));
    QPointer<OAuthWebViewController> guard(view);
    // The redirect may be reported both as a navigation and to the scheme's handler: once.
    auto delivered = std::make_shared<bool>(false);
    view->onIntercept = [guard, onRedirect, delivered](const QUrl& caught) {
        if (*delivered) return true;
        *delivered = true;
        if (onRedirect) onRedirect(caught.toString(QUrl::FullyEncoded).toStdString());
        if (guard) guard->deleteLater();
        return true;
    };
    view->onWillCancel = [guard, onCancel] {
        if (onCancel) onCancel();
        if (guard) guard->deleteLater();
    };
    view->setStartURL(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    if (parent != nullptr) {
        // Where no window manager places it, it opens as a sheet does: across the top of the
        // main window, centred, rather than at the screen's corner.
        const QRect over = parent->window()->geometry();
        view->setGeometry(over.x() + (over.width() - view->width()) / 2, over.y(), view->width(),
                          view->height());
    }
    view->show();
    return view;
}

QWidget* makePageView(const ExtraCaTrust& trust,
                      std::function<void(const std::string&)> openInBrowser, QWidget* parent) {
    auto* view = new QWebEngineView(parent);
    auto* page =
        new LinkRulesPage(kit::WebPageKind::ReleaseNotes, std::move(openInBrowser), nullptr, view);
    trustExtraAuthorities(page, trust);
    page->showIn(view);
    return view;
}

}  // namespace

void registerSignInScheme(const std::string& scheme) {
    const QByteArray name = QByteArray::fromStdString(scheme);
    if (QWebEngineUrlScheme::schemeByName(name).name() == name) return;
    QWebEngineUrlScheme callback(name);
    // The apps host may carry a port (a local provider): a host-only syntax would drop it and
    // the redirect would no longer name our callback. The syntax needs a default port, which
    // canonical addresses leave out; no provider serves on port 0, so every real port stays.
    callback.setSyntax(QWebEngineUrlScheme::Syntax::HostAndPort);
    callback.setDefaultPort(0);
    QWebEngineUrlScheme::registerScheme(callback);
}

const WebViews& linkedWebViews() {
    static const WebViews views{makeAddonDialog, makeSignInView, openSignInWindow, makePageView};
    return views;
}

}  // namespace qox::ui::account
