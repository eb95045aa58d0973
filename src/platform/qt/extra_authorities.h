#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

namespace qox::platform {

// True when `chain` (leaf first, then intermediates) leads to one of `authorities` as a TLS
// server's certificate valid now for `host`; an authority may be an intermediate.
bool chainLeadsTo(const QList<QSslCertificate>& authorities, const QList<QSslCertificate>& chain,
                  const QString& host);

// The deployment's own certificate authorities, checked only for a peer the system's do not
// vouch for: the system's (some 300) stay on disk, loaded by the TLS library per handshake,
// instead of parsed into every request's configuration for the life of the process.
class ExtraAuthorities {
  public:
    explicit ExtraAuthorities(QList<QSslCertificate> authorities)
        : authorities_(std::move(authorities)) {}

    bool empty() const { return authorities_.isEmpty(); }

    // True when every error only says the chain's issuer is not trusted by the system, and
    // `chain` (the peer's, leaf first) leads to one of these authorities as a TLS server's
    // certificate valid now for `host`. Any other error (an expired or mismatched
    // certificate) is never overlooked.
    bool vouchFor(const QList<QSslError>& errors, const QList<QSslCertificate>& chain,
                  const QString& host) const;

  private:
    QList<QSslCertificate> authorities_;
};

}  // namespace qox::platform
