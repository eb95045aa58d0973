#pragma once

#include "platform/observable.h"
#include "ui/account/account_texts.h"
#include "ui/account/extra_ca_trust.h"

#include <QDialog>
#include <QUrl>

#include <optional>

class QWebEngineProfile;
class QWebEngineView;

namespace qox::ui::account {

// The add-on sheet: the provider's page about an add-on in a web view, with cancel and get.
// The sheet ends with kGetCode after get and kCancelCode after cancel; its presenter opens the
// page for getting the add-on on kGetCode.
class AddonDialog : public QDialog {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kScene = "AddonDialog";
    static constexpr int kGetCode = 1;
    static constexpr int kCancelCode = -1001;

    // `trust`: the deployment's extra authorities, which the page's host may be signed by.
    explicit AddonDialog(AccountTexts texts, QWidget* parent = nullptr, ExtraCaTrust trust = {});
    ~AddonDialog() override;

    // True from the start of the page's load until it finished or failed.
    platform::Observable<bool> loading{false};

    // Set before the sheet opens; none: nothing is requested.
    void setAddonURL(const QUrl& url) { addonURL_ = url; }
    std::optional<QUrl> addonURL() const { return addonURL_; }
    // Starts the load; open() and exec() call it.
    void loadPage();

    QWebEngineView* webView() const { return webview_; }
    void cancelClicked() { done(kCancelCode); }
    void getClicked() { done(kGetCode); }

    void open() override;
    int exec() override;

  private:
    std::optional<QUrl> addonURL_;
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineView* webview_ = nullptr;
};

}  // namespace qox::ui::account
