#include "ui/support/support_web_page.h"

#include "platform/log.h"
#include "ui/account/trusting_page.h"

#include <QTimer>

namespace qox::support {

SupportWebPage::SupportWebPage(SupportWebViewSetup setup, QObject* parent)
    : QWebEnginePage(parent), setup_(std::move(setup)) {
    ui::account::trustExtraAuthorities(this, setup_.trust);
}

bool SupportWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool) {
    const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    switch (decideNavigation(setup_.kind, address, type == NavigationTypeLinkClicked)) {
        case NavigationDecision::Allow:
            return true;
        case NavigationDecision::OpenInBrowser:
            if (setup_.openInBrowser) setup_.openInBrowser(address);
            return false;
        case NavigationDecision::Refuse:
            platform::Log::line("SupportWebPage", "Refused a link to a " + schemeOf(address) +
                                                      ": address; only web pages open");
            return false;
    }
    return false;
}

SupportEngineView::SupportEngineView(const SupportWebViewSetup& setup, QWidget* parent)
    : QWebEngineView(parent) {
    setPage(new SupportWebPage(setup, this));
}

void SupportEngineView::load(const QUrl& url) {
    QWebEngineView::load(url);
    // WebEngine has no per-request time-out: a page still loading after it is stopped.
    QTimer::singleShot(kRequestTimeoutSeconds * 1000, this, [this, url] {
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
