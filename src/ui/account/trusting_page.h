#pragma once

#include "ui/account/extra_ca_trust.h"

#include <QWebEngineCertificateError>
#include <QWebEnginePage>

#include <utility>

namespace qox::ui::account {

// The page accepts a certificate the system does not trust only when its chain verifies, for
// the page's host, up to one of the deployment's extra authorities; any other error is refused.
inline void trustExtraAuthorities(QWebEnginePage* page, ExtraCaTrust trust) {
    QObject::connect(page, &QWebEnginePage::certificateError, page,
                     [trust = std::move(trust)](const QWebEngineCertificateError& error) {
                         QWebEngineCertificateError decision = error;
                         if (trust.verifies(error.certificateChain(), error.url().host())) {
                             decision.acceptCertificate();
                         } else {
                             decision.rejectCertificate();
                         }
                     });
}

}  // namespace qox::ui::account
