#include "ui/account/oauth_web_view_controller.h"

#include "ui/account/account_texts.h"
#include "ui/account/link_rules_page.h"
#include "ui/account/trusting_page.h"

#include "platform/log.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSizePolicy>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace qox::ui::account {

namespace {

constexpr const char* kOutOfBandPrefix = "ietf:wg:oauth:2.0:oob";
constexpr const char* kSuccessPrefix = "Success ";
// The load the page stopped itself (a navigation that was cancelled).
constexpr int kAbortedCode = -3;

// Asks its controller before every navigation, redirects included; what it does not catch
// goes by the app's link rules.
class DecidingPage : public LinkRulesPage {
  public:
    DecidingPage(QWebEngineProfile* profile, OAuthWebViewController* owner)
        : LinkRulesPage(kit::WebPageKind::SignIn, {}, profile, owner), owner_(owner) {}

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool mainFrame) override {
        if (!owner_->decidePolicy(url)) return false;
        return LinkRulesPage::acceptNavigationRequest(url, type, mainFrame);
    }

  private:
    OAuthWebViewController* owner_;
};

// Chromium leaves a redirect to a scheme it does not load (our callback's) out of the navigation
// decisions and aborts it; a handler for that scheme receives it instead, and never answers.
class CallbackSchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    explicit CallbackSchemeHandler(OAuthWebViewController* owner)
        : QWebEngineUrlSchemeHandler(owner), owner_(owner) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QUrl url = job->requestUrl();
        job->fail(QWebEngineUrlRequestJob::RequestAborted);
        owner_->decidePolicy(url);
    }

  private:
    OAuthWebViewController* owner_;
};

bool isWebScheme(const QString& scheme) {
    static const QStringList web = {"http", "https", "file", "data", "about", "blob", "qrc"};
    return web.contains(scheme.toLower());
}

bool sameOrBothAbsent(const QString& a, const QString& b) {
    return a.isEmpty() == b.isEmpty() && a == b;
}

}  // namespace

OAuthWebViewController::OAuthWebViewController(ExtraCaTrust trust, bool willBecomeSheet,
                                               QWidget* parent)
    : QWidget(parent), trust_(std::move(trust)), willBecomeSheet_(willBecomeSheet) {
    setObjectName(kScene);
    resize(600, 500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, willBecomeSheet_ ? 10 : 0);

    // Nothing of the sign-in page outlives the view: no cookies, cache or storage on disk.
    profile_ = new QWebEngineProfile(this);
    auto* page = new DecidingPage(profile_, this);
    page_ = page;
    trustExtraAuthorities(page, trust_);
    // A server that takes the request and never answers must not leave the spinner forever.
    requestDeadline_ = new QTimer(this);
    requestDeadline_->setSingleShot(true);
    requestDeadline_->setInterval(kRequestTimeoutMs);
    connect(requestDeadline_, &QTimer::timeout, this, [this] { requestTimedOut(); });
    connect(page, &QWebEnginePage::loadProgress, this, [this](int) {
        if (requestDeadline_->isActive()) requestDeadline_->start();
    });
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                requestDeadline_->stop();
                pageLoaded();
                return;
            case QWebEngineLoadingInfo::LoadFailedStatus:
                requestDeadline_->stop();
                // Any failure, also of the first page before it commits, ends the spinner.
                if (info.errorCode() != kAbortedCode) {
                    const auto key = loadFailureKey(info.errorCode());
                    showError(key ? AccountTexts()(*key) : info.errorString());
                }
                return;
            case QWebEngineLoadingInfo::LoadStartedStatus:
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                return;
        }
    });
    webView_ = new QWebEngineView(this);
    webView_->setObjectName("webView");
    page->showIn(webView_);
    // Invisible until a page has loaded, yet keeping its place, so the Cancel row stays at
    // the bottom rather than sitting mid-window while the first page loads.
    QSizePolicy keepsPlace = webView_->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    webView_->setSizePolicy(keepsPlace);
    webView_->setVisible(false);
    layout->addWidget(webView_, 1);

    if (willBecomeSheet_) {
        auto* row = new QHBoxLayout();
        row->addStretch();
        auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
        cancelButton->setObjectName("cancelButton");
        cancelButton->setFixedSize(120, 24);
        connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
        // Escape cancels, wherever the focus is in the window (the page included).
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        escape->setContext(Qt::WindowShortcut);
        connect(escape, &QShortcut::activated, this, [this] { cancel(); });
        row->addWidget(cancelButton);
        row->addSpacing(10);
        layout->addLayout(row);
    }
    showLoadingOverlay();
}

OAuthWebViewController::~OAuthWebViewController() {
    // The page must go before the profile it was made with, and neither in the middle of the
    // engine's own call that may be ending this view: both go from the event loop, in order.
    delete webView_;
    webView_ = nullptr;
    page_->setParent(nullptr);
    profile_->setParent(nullptr);
    connect(page_, &QObject::destroyed, profile_, &QObject::deleteLater);
    page_->deleteLater();
}

void OAuthWebViewController::showLoadingOverlay() {
    removeLoadingOverlay();
    overlay_ = new QWidget(this);
    overlay_->setObjectName("loadingOverlay");
    // Only a picture over the page: a click on Cancel while the page loads must reach it.
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(overlay_);
    auto* spinner = new QProgressBar(overlay_);
    spinner->setObjectName("progressIndicator");
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    overlay_->setGeometry(rect());
    overlay_->show();
    overlay_->raise();
}

void OAuthWebViewController::removeLoadingOverlay() {
    if (overlay_ == nullptr) return;
    overlay_->deleteLater();
    overlay_->hide();
    overlay_ = nullptr;
}

void OAuthWebViewController::setStartURL(const QUrl& url) {
    const bool wasAbsent = !startURL_.has_value();
    startURL_ = url;
    if (wasAbsent && isVisible()) load(url);
}

void OAuthWebViewController::setInterceptURLString(const std::optional<QString>& text) {
    interceptURLString_ = text;
    interceptComponents_.reset();
    if (!text) return;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        interceptURLString_.reset();
        return;
    }
    interceptComponents_ = url;
    const QByteArray scheme = url.scheme().toLower().toUtf8();
    if (isWebScheme(url.scheme())) return;
    // The page's refusing handler gives way to the callback's.
    auto* installed = profile_->urlSchemeHandler(scheme);
    if (dynamic_cast<const CallbackSchemeHandler*>(installed) != nullptr) return;
    if (installed != nullptr) profile_->removeUrlScheme(scheme);
    profile_->installUrlSchemeHandler(scheme, new CallbackSchemeHandler(this));
}

void OAuthWebViewController::load(const QUrl& url) {
    requestDeadline_->start();
    webView_->load(url);
}

void OAuthWebViewController::requestTimedOut() {
    platform::Log::line("OAuthWebView", "The page did not answer in time.");
    webView_->stop();
    showError(AccountTexts()("web.error.timed.out"));
}

bool OAuthWebViewController::matchesIntercept(const QUrl& url, const QUrl& intercept) {
    if (!sameOrBothAbsent(url.scheme(), intercept.scheme())) return false;
    if (!sameOrBothAbsent(url.host(), intercept.host())) return false;
    const QString path = url.path();
    const QString wanted = intercept.path();
    return path == wanted || path + wanted == "/";
}

bool OAuthWebViewController::decidePolicy(const QUrl& url) {
    if (!onIntercept || !interceptComponents_ || url.isEmpty()) return true;
    if (!matchesIntercept(url, *interceptComponents_)) return true;
    // The address carries the code: only that a redirect was caught reaches the log.
    platform::Log::line("OAuthWebView", "Caught the redirect to " + url.path().toStdString());
    return !onIntercept(url);
}

std::optional<QUrl> OAuthWebViewController::outOfBandResult(const QUrl& intercept,
                                                            const QString& title) {
    if (intercept.scheme() != "urn" || !intercept.path().startsWith(kOutOfBandPrefix)) {
        return std::nullopt;
    }
    if (!title.startsWith(kSuccessPrefix)) return std::nullopt;
    QString rest = title;
    rest.remove(kSuccessPrefix);
    const QUrl result("http://localhost/?" + rest, QUrl::StrictMode);
    if (!result.isValid()) return std::nullopt;
    return result;
}

void OAuthWebViewController::pageLoaded() {
    const bool first = !loadedOnce_;
    loadedOnce_ = true;
    if (interceptComponents_) {
        if (auto result = outOfBandResult(*interceptComponents_, webView_->title())) {
            if (onIntercept) onIntercept(*result);
            return;
        }
    }
    if (first || overlay_ != nullptr) {
        webView_->setVisible(true);
        removeLoadingOverlay();
    }
    // The user types at once: the page's first field has the keyboard.
    webView_->setFocus();
    webView_->page()->runJavaScript(
        QStringLiteral("(function(){var f=document.querySelector('input:not([type=hidden])');"
                       "if(f){f.focus();}})()"));
}

QString OAuthWebViewController::errorPageHtml(const QString& message) {
    return "<p style=\"text-align:center;font:'helvetica neue', sans-serif;color:red\">" +
           message.toHtmlEscaped() + "</p>";
}

std::optional<std::string> OAuthWebViewController::loadFailureKey(int netErrorCode) {
    switch (netErrorCode) {
        case -102:  // connection refused
        case -104:  // connection failed
        case -108:  // address invalid
        case -109:  // address unreachable
            return "web.error.cannot.connect";
        case -100:  // connection closed
        case -101:  // connection reset
        case -103:  // connection aborted
            return "web.error.connection.lost";
        case -105:  // name not resolved
        case -137:  // name resolution failed
            return "web.error.host.not.found";
        case -106:  // internet disconnected
            return "web.error.offline";
        case -7:    // timed out
        case -118:  // connection timed out
            return "web.error.timed.out";
        default:
            break;
    }
    // TLS failures (-107, -113) and the certificate range.
    if (netErrorCode == -107 || netErrorCode == -113 ||
        (netErrorCode <= -200 && netErrorCode > -300)) {
        return "web.error.secure";
    }
    return std::nullopt;
}

void OAuthWebViewController::showError(const QString& message) {
    removeLoadingOverlay();
    loadedOnce_ = true;
    webView_->setVisible(true);
    webView_->setHtml(errorPageHtml(message));
}

void OAuthWebViewController::cancel() {
    requestDeadline_->stop();
    webView_->stop();
    if (onWillCancel) onWillCancel();
}

void OAuthWebViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (overlay_ != nullptr) overlay_->setGeometry(rect());
    if (webView_->history()->canGoBack() || loadedOnce_ || !webView_->url().isEmpty()) return;
    if (startURL_) {
        load(*startURL_);
    } else {
        webView_->setHtml(QString("There is no `startURL`").toHtmlEscaped());
    }
}

void OAuthWebViewController::closeEvent(QCloseEvent* event) {
    // The owner closes the window; closing by hand only tells it.
    if (onWillCancel) onWillCancel();
    event->ignore();
}

}  // namespace qox::ui::account
