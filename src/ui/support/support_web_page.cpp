/*
 * Implements SupportWebView on a WebEngine view: the constructor gives it a page with the link
 * rules and the extra authorities, and load() adds a time limit.
 */
#include "ui/support/support_web_page.h"

#include "ui/account/link_rules_page.h"
#include "ui/account/trusting_page.h"

#include <QTimer>

namespace qox::support {

SupportEngineView::SupportEngineView(const SupportWebViewSetup& setup, QWidget* parent)
    : QWebEngineView(parent) {
    auto* page = new ui::account::LinkRulesPage(setup.kind, setup.openInBrowser, nullptr, this);
    ui::account::trustExtraAuthorities(page, setup.trust);
    page->showIn(this);
}

void SupportEngineView::load(const QUrl& url) {
    QWebEngineView::load(url);
    // WebEngine has no per-request time-out: a page still loading after it is stopped.
    QTimer::singleShot(kRequestTimeoutSeconds * 1000, this, [this, url] {
        // The address is compared so that a timer left from an earlier load does not stop a
        // different page; with the view as its context, the timer does not fire once the view is
        // gone.
        if (QWebEngineView::url() == url && page()->isLoading()) stop();
    });
}

void SupportEngineView::loadBlankPage(bool dark) {
    setHtml(QString::fromLatin1(dark ? kDarkBlankPage : kLightBlankPage));
}

SupportWebView* makeSupportWebView(const SupportWebViewSetup& setup, QWidget* parent) {
    return new SupportEngineView(setup, parent);
}

}  // namespace qox::support
