/*
 * Gives a TLS chain that the system rejected a second verification, with OpenSSL, against a store
 * holding just the given authorities. The Qt errors are screened first; then the certificates
 * cross from Qt to OpenSSL as DER, and chain, purpose and host are checked together. A certificate
 * that does not parse or a setup step that fails makes the answer false.
 */
#include "platform/qt/extra_authorities.h"

#include <QHostAddress>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace qox::platform {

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
    // Frees the certificates in the stack along with the stack itself.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// d2i_X509 advances the pointer it is given, hence the separate `bytes`. The result is null when
// the DER does not parse.
X509Ptr parsed(const QSslCertificate& certificate) {
    const QByteArray der = certificate.toDer();
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &bytes, der.size()));
}

// An empty list is false, as there is nothing to excuse. One other error spoils the whole list:
// untrusted plus expired gives false.
bool onlyUntrustedIssuer(const QList<QSslError>& errors) {
    if (errors.isEmpty()) return false;
    for (const auto& error : errors) {
        switch (error.error()) {
            case QSslError::UnableToGetIssuerCertificate:
            case QSslError::UnableToGetLocalIssuerCertificate:
            case QSslError::UnableToVerifyFirstCertificate:
            case QSslError::SelfSignedCertificateInChain:
            case QSslError::CertificateUntrusted:
                continue;
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

bool chainLeadsTo(const QList<QSslCertificate>& authorities, const QList<QSslCertificate>& chain,
                  const QString& host) {
    if (authorities.isEmpty() || chain.isEmpty() || host.isEmpty()) return false;
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
    if (!store || !intermediates) return false;
    for (const auto& authority : authorities) {
        auto certificate = parsed(authority);
        // The store takes its own reference, so ours may go at the end of each pass.
        if (!certificate || X509_STORE_add_cert(store.get(), certificate.get()) != 1) return false;
    }
    auto leaf = parsed(chain.first());
    if (!leaf) return false;
    // Starts at 1 because the leaf is passed separately. These certificates come from the peer and
    // only help to build a path; they are not trust anchors.
    for (qsizetype i = 1; i < chain.size(); ++i) {
        auto certificate = parsed(chain.at(i));
        if (!certificate || sk_X509_push(intermediates.get(), certificate.get()) == 0) {
            return false;
        }
        certificate.release();  // the stack owns it now
    }
    // Declared last and so destroyed first: the context borrows the store, the leaf and the stack
    // without owning them.
    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!context ||
        X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1) {
        return false;
    }
    X509_VERIFY_PARAM* params = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(params, X509_PURPOSE_SSL_SERVER);
    // An intermediate the deployment names is trusted as such, without its root.
    X509_VERIFY_PARAM_set_flags(params, X509_V_FLAG_PARTIAL_CHAIN);
    const QByteArray name = host.toUtf8();
    const bool named = QHostAddress(host).isNull()
                           ? X509_VERIFY_PARAM_set1_host(params, name.constData(), name.size()) == 1
                           : X509_VERIFY_PARAM_set1_ip_asc(params, name.constData()) == 1;
    return named && X509_verify_cert(context.get()) == 1;
}

// The error screening comes first, so the chain is not rebuilt for a peer that would be refused
// anyway.
bool ExtraAuthorities::vouchFor(const QList<QSslError>& errors, const QList<QSslCertificate>& chain,
                                const QString& host) const {
    return onlyUntrustedIssuer(errors) && chainLeadsTo(authorities_, chain, host);
}

}  // namespace qox::platform
