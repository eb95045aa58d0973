#pragma once

#include "ui/account/account_texts.h"
#include "ui/account/extra_ca_trust.h"

#include <functional>
#include <string>

class QWidget;

namespace qox::ui::account {

// The account views that are web pages. Qt WebEngine comes with them and costs the start tens
// of milliseconds and megabytes, so the app loads them from their own module at first use.
struct WebViews {
    // The add-on sheet for the page at `url` (none when empty).
    QWidget* (*addonDialog)(const AccountTexts& texts, const std::string& url,
                            const ExtraCaTrust& trust, QWidget* parent);
    QWidget* (*signInView)(const ExtraCaTrust& trust, QWidget* parent);
    // As openEmbeddedSignIn.
    QWidget* (*embeddedSignIn)(const std::string& url, const std::string& redirectUri,
                               ExtraCaTrust trust,
                               std::function<void(const std::string&)> onRedirect,
                               std::function<void()> onCancel, QWidget* parent);
    // The release notes' page view (QWebEngineView): load with its "url" property, stop with its
    // "stop" slot. A web link the user follows goes to `openInBrowser`.
    QWidget* (*pageView)(const ExtraCaTrust& trust,
                         std::function<void(const std::string&)> openInBrowser, QWidget* parent);
};

// The module's views, with the redirect's scheme registered before any of them is made. Null
// when the module cannot be loaded; the reason is logged once.
const WebViews* loadWebViews();
// Another entry of the same module (another folder's views); null when it cannot be loaded.
void* webViewsEntry(const char* name);

}  // namespace qox::ui::account
