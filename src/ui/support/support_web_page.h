#pragma once

#include "ui/support/support_web_view.h"

#include <QWebEnginePage>
#include <QWebEngineView>

namespace qox::support {

// Decides each navigation by the support screens' link rules; what it refuses is logged.
class SupportWebPage : public QWebEnginePage {
  public:
    SupportWebPage(SupportWebViewSetup setup, QObject* parent);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

  private:
    SupportWebViewSetup setup_;
};

// The WebEngine view behind SupportWebView.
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
