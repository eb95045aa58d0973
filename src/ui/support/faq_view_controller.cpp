/*
 * Hosts the FAQ page in a layout without margins and reports a view event whenever the application
 * itself shows the scene.
 */
#include "ui/support/faq_view_controller.h"

#include "ui/support/faq_web_view.h"

#include <QShowEvent>
#include <QVBoxLayout>

namespace qox::support {

FAQViewController::FAQViewController(SupportServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(kScene);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    webView_ = new FaqWebView(services_, this);
    layout->addWidget(webView_);
    // Loading now means the web view's own first show finds the attempt made and does not load the
    // page twice.
    webView_->loadFAQPage();
}

void FAQViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window restored by the desktop is no new visit.
    if (event->spontaneous()) return;
    services_.track(core::EventTracker::Event::appViewFaqs);
}

}  // namespace qox::support
