#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <memory>
#include <mutex>

namespace qox::ui::account {

// The deployment's extra certificate authorities for the embedded web views, which trust only
// the system's otherwise: a chain is accepted when it verifies, for the host, up to one of them.
// Copies share one set of authorities.
class ExtraCaTrust {
  public:
    ExtraCaTrust() = default;
    explicit ExtraCaTrust(QList<QSslCertificate> authorities);
    // PEM certificates from the file; none when it is empty, missing or unreadable. The file is
    // read at the first question, not here: reading certificates loads the TLS libraries, which
    // no start-up needs.
    static ExtraCaTrust fromFile(const QString& path);

    bool isEmpty() const;
    // The leaf first, then its intermediates, as the page reports them.
    bool verifies(const QList<QSslCertificate>& chain, const QString& host) const;

  private:
    struct Authorities {
        QString path;
        std::once_flag read;
        QList<QSslCertificate> certificates;
    };
    const QList<QSslCertificate>& authorities() const;

    std::shared_ptr<Authorities> authorities_;
};

}  // namespace qox::ui::account
