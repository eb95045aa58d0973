#pragma once

#include "platform/log.h"

#include <QByteArray>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <string>

namespace qox::ui::account {

// A profile with no handler for a scheme known to the engine turns a page's link to it into a
// blank page without asking the page. With this handler such a link is an ordinary navigation,
// which the page's link rules refuse and log; whatever else asks for the scheme (an image, a
// frame's source) is refused here, with a log line.
class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    // Installs one in `profile` for `scheme` when the engine knows the scheme and the profile
    // has no handler for it yet.
    static void installIn(QWebEngineProfile* profile, const QByteArray& scheme) {
        if (QWebEngineUrlScheme::schemeByName(scheme).name() != scheme) return;
        if (profile->urlSchemeHandler(scheme) != nullptr) return;
        profile->installUrlSchemeHandler(scheme, new RefusingSchemeHandler(profile));
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        platform::Log::line("WebPage", "A page's request for a " +
                                           job->requestUrl().scheme().toLower().toStdString() +
                                           ": address was refused; only web pages load");
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }

  private:
    explicit RefusingSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}
};

}  // namespace qox::ui::account
