#pragma once

#include "ui/support/support_web_view.h"

#include <QWebEngineView>

namespace qox::support {

// The WebEngine view behind SupportWebView; its page follows the app's link rules.
class SupportEngineView : public QWebEngineView, public SupportWebView {
  public:
    SupportEngineView(const SupportWebViewSetup& setup, QWidget* parent);

    QWidget* widget() override { return this; }
    void load(const QUrl& url) override;
    void loadBlankPage(bool dark) override;
    void reload() override { QWebEngineView::reload(); }
    QUrl url() const override { return QWebEngineView::url(); }
};

// Makes a view in this binary (the module's entry and tests).
SupportWebView* makeSupportWebView(const SupportWebViewSetup& setup, QWidget* parent);

}  // namespace qox::support
