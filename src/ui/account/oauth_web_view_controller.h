#pragma once

#include "ui/account/extra_ca_trust.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QTimer;
class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineView;

namespace qox::ui::account {

// Shows an authorization page in an embedded web view (an off-the-record profile that trusts
// the deployment's extra authorities too) and catches the redirect that ends it. Every
// navigation, redirects included, is decided before it starts: one that matches the intercept
// address in scheme, host and path goes to onIntercept, which may stop it there.
class OAuthWebViewController : public QWidget {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kScene = "OAuthWebViewController";

    // A load that shows no progress for this long is given up as timed out.
    static constexpr int kRequestTimeoutMs = 60000;

    explicit OAuthWebViewController(ExtraCaTrust trust = {}, bool willBecomeSheet = false,
                                    QWidget* parent = nullptr);
    ~OAuthWebViewController() override;

    // Loads at once when the view is up and none was set before; otherwise when it appears.
    void setStartURL(const QUrl& url);
    std::optional<QUrl> startURL() const { return startURL_; }
    // An address that is no URL is dropped.
    void setInterceptURLString(const std::optional<QString>& text);
    std::optional<QString> interceptURLString() const { return interceptURLString_; }

    // True: handled, the navigation stops.
    std::function<bool(const QUrl&)> onIntercept;
    std::function<void()> onWillCancel;

    // The navigation decision: true lets it go on.
    bool decidePolicy(const QUrl& url);
    void load(const QUrl& url);
    void showError(const QString& message);
    void cancel();

    QWebEngineView* webView() const { return webView_; }
    // Runs while a load() waits for its page.
    const QTimer* requestDeadline() const { return requestDeadline_; }
    bool isSpinnerShown() const { return overlay_ != nullptr; }

    // Whether two addresses name the same place for the intercept rule.
    static bool matchesIntercept(const QUrl& url, const QUrl& intercept);
    // The out-of-band result's loopback address from the final page's title.
    static std::optional<QUrl> outOfBandResult(const QUrl& intercept, const QString& title);
    // The failure page: the message as text, never as markup.
    static QString errorPageHtml(const QString& message);
    // The text key that says in the user's words why a page did not load (a Chromium network
    // error code); none for a failure without one, which keeps the engine's own text.
    static std::optional<std::string> loadFailureKey(int netErrorCode);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void showLoadingOverlay();
    void removeLoadingOverlay();
    void pageLoaded();
    void requestTimedOut();

    ExtraCaTrust trust_;
    bool willBecomeSheet_;
    std::optional<QUrl> startURL_;
    std::optional<QString> interceptURLString_;
    std::optional<QUrl> interceptComponents_;
    QWebEngineProfile* profile_ = nullptr;
    QWebEnginePage* page_ = nullptr;
    QWebEngineView* webView_ = nullptr;
    QWidget* overlay_ = nullptr;
    QTimer* requestDeadline_ = nullptr;
    bool loadedOnce_ = false;
};

}  // namespace qox::ui::account
