/*
 * Holds extra certificate authorities, given directly or named by a file, and checks certificate
 * chains against them. Both public questions go through one accessor, which does the postponed
 * file read.
 */
#include "ui/account/extra_ca_trust.h"

#include "platform/qt/extra_authorities.h"

namespace qox::ui::account {

ExtraCaTrust::ExtraCaTrust(QList<QSslCertificate> authorities)
    : authorities_(std::make_shared<Authorities>()) {
    authorities_->certificates = std::move(authorities);
}

ExtraCaTrust ExtraCaTrust::fromFile(const QString& path) {
    ExtraCaTrust trust;
    if (path.isEmpty()) return trust;
    trust.authorities_ = std::make_shared<Authorities>();
    trust.authorities_->path = path;
    return trust;
}

const QList<QSslCertificate>& ExtraCaTrust::authorities() const {
    static const QList<QSslCertificate> none;
    if (!authorities_) return none;
    // The flag lives in the shared state, so the file is read once for all copies, even when
    // several threads ask; a later change to the file goes unnoticed.
    std::call_once(authorities_->read, [this] {
        if (authorities_->path.isEmpty()) return;  // given, not read
        authorities_->certificates = QSslCertificate::fromPath(authorities_->path, QSsl::Pem);
    });
    return authorities_->certificates;
}

bool ExtraCaTrust::isEmpty() const {
    return authorities().isEmpty();
}

bool ExtraCaTrust::verifies(const QList<QSslCertificate>& chain, const QString& host) const {
    return platform::chainLeadsTo(authorities(), chain, host);
}

}  // namespace qox::ui::account
