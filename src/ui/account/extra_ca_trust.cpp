#include "ui/account/extra_ca_trust.h"

#include <QHostAddress>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace qox::ui::account {

namespace {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct ContextFree {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

std::unique_ptr<X509, X509Free> toX509(const QSslCertificate& certificate) {
    const QByteArray der = certificate.toDer();
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &bytes, der.size()));
}

}  // namespace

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
    const auto& authorities = this->authorities();
    if (authorities.isEmpty() || chain.isEmpty() || host.isEmpty()) return false;
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store) return false;
    for (const auto& authority : authorities) {
        auto x509 = toX509(authority);
        if (!x509 || X509_STORE_add_cert(store.get(), x509.get()) != 1) return false;
    }
    auto leaf = toX509(chain.first());
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    if (!leaf || !untrusted) return false;
    for (qsizetype index = 1; index < chain.size(); ++index) {
        auto x509 = toX509(chain.at(index));
        if (!x509 || sk_X509_push(untrusted.get(), x509.get()) == 0) return false;
        x509.release();
    }
    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!context ||
        X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), untrusted.get()) != 1) {
        return false;
    }
    const QByteArray name = host.toUtf8();
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    const bool named =
        QHostAddress(host).isNull()
            ? X509_VERIFY_PARAM_set1_host(param, name.constData(), static_cast<size_t>(name.size()))
            : X509_VERIFY_PARAM_set1_ip_asc(param, name.constData());
    if (named != 1) return false;
    return X509_verify_cert(context.get()) == 1;
}

}  // namespace qox::ui::account
