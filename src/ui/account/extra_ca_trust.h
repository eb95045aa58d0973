#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace qox::ui::account {

// The deployment's extra certificate authorities for the embedded web views, which trust only
// the system's otherwise: a chain is accepted when it verifies, for the host, up to one of them.
class ExtraCaTrust {
  public:
    ExtraCaTrust() = default;
    explicit ExtraCaTrust(QList<QSslCertificate> authorities);
    // PEM certificates from the file; none when it is empty, missing or unreadable.
    static ExtraCaTrust fromFile(const QString& path);

    bool isEmpty() const { return authorities_.isEmpty(); }
    // The leaf first, then its intermediates, as the page reports them.
    bool verifies(const QList<QSslCertificate>& chain, const QString& host) const;

  private:
    QList<QSslCertificate> authorities_;
};

}  // namespace qox::ui::account
