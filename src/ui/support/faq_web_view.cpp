/*
 * Creates its web view on demand, at most once, and keeps the page current. Loads go through
 * ensureView, which builds the view, or a label when there is none, and starts the repeating
 * reload. tried_ tells "not attempted yet" from "attempted without success", so a failed creation
 * is not repeated.
 */
#include "ui/support/faq_web_view.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace qox::support {

FaqWebView::FaqWebView(SupportServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), texts_(services_.localizer) {
    setObjectName("FaqWebView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

std::string FaqWebView::faqAddress() const {
    return services_.decorated(services_.faqUrl);
}

bool FaqWebView::ensureView() {
    if (tried_) return webView_ != nullptr;
    tried_ = true;
    if (services_.makeWebView) {
        SupportWebViewSetup setup;
        setup.kind = WebPageKind::Faq;
        // The callback gets its own copy of the services, so it does not depend on this widget
        // still being alive.
        auto services = services_;
        setup.openInBrowser = [services](const std::string& url) { services.openInBrowser(url); };
        webView_ = services_.makeWebView(setup, this);
    }
    QWidget* content = webView_ ? webView_->widget() : nullptr;
    if (!content) {
        auto* label = new QLabel(texts_("support.web.unavailable"), this);
        label->setObjectName("webUnavailable");
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        content = label;
    }
    layout()->addWidget(content);
    if (webView_ && services_.timers) {
        // Becomes null when the widget is destroyed; the timer callback checks it before using the
        // plain page pointer.
        QPointer<QWidget> view(webView_->widget());
        SupportWebView* page = webView_;
        reload_ = services_.timers->scheduleRepeating(
            std::chrono::duration_cast<std::chrono::milliseconds>(kReloadInterval),
            [this, view, page] {
                if (!view) return;
                ++reloads_;
                page->reload();
            });
    }
    return webView_ != nullptr;
}

void FaqWebView::loadFAQPage() {
    if (!ensureView()) return;
    webView_->load(QUrl(QString::fromStdString(faqAddress())));
}

void FaqWebView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing the widget again, or after an explicit loadFAQPage, does not load anew.
    if (!tried_) loadFAQPage();
}

void FaqWebView::changeEvent(QEvent* event) {
    // Before the first load there is no view, so a palette change does not start the web engine
    // early.
    QWidget::changeEvent(event);
    // The page's "theme" item follows the appearance.
    if (event->type() == QEvent::PaletteChange && webView_) loadFAQPage();
}

}  // namespace qox::support
