#include "signing/cms_signer.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace qox::signing {

namespace {

qox::Error signingError(std::string text) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code != 0) {
        char detail[256];
        ERR_error_string_n(code, detail, sizeof(detail));
        text += std::string(": ") + detail;
    }
    return qox::Error{"Signing", 1, std::move(text), {}};
}

struct Free {
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

Owned<BIO> memory(const std::string& text) {
    return Owned<BIO>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

}  // namespace

qox::Status signExecutable(const std::string& executable, const std::string& keyPem,
                           const std::string& chainPem, const std::string& signaturePath) {
    auto keyBio = memory(keyPem);
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!key) return signingError("cannot read the signing key");
    auto chainBio = memory(chainPem);
    Owned<X509> signer(PEM_read_bio_X509(chainBio.get(), nullptr, nullptr, nullptr));
    if (!signer) return signingError("the chain holds no certificate");
    if (X509_check_private_key(signer.get(), key.get()) != 1) {
        return signingError("the first certificate of the chain does not match the key");
    }
    Owned<STACK_OF(X509)> issuers(sk_X509_new_null());
    while (X509* certificate = PEM_read_bio_X509(chainBio.get(), nullptr, nullptr, nullptr)) {
        sk_X509_push(issuers.get(), certificate);
    }
    ERR_clear_error();  // end of the PEM stream
    Owned<BIO> content(BIO_new_file(executable.c_str(), "rb"));
    if (!content) return signingError("cannot read " + executable);
    Owned<CMS_ContentInfo> cms(
        CMS_sign(signer.get(), key.get(), issuers.get(), content.get(), CMS_DETACHED | CMS_BINARY));
    if (!cms) return signingError("cannot sign " + executable);
    Owned<BIO> out(BIO_new_file(signaturePath.c_str(), "wb"));
    if (!out || i2d_CMS_bio(out.get(), cms.get()) != 1) {
        return signingError("cannot write " + signaturePath);
    }
    return qox::success();
}

}  // namespace qox::signing
