/*
 * Makes detached CMS signatures with OpenSSL, either from a file to a signature file or from bytes
 * in memory to a DER string. Both paths parse the PEM key and chain into one owned bundle first,
 * then hand the content to the same signing call, so they differ only in where input and output
 * live. OpenSSL failures become error values through one helper that also empties OpenSSL's error
 * queue.
 */
#include "signing/cms_signer.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace qox::signing {

namespace {

// Takes the oldest queued OpenSSL error, usually nearest the cause, and drops the rest so that a
// later failure does not report a stale one. With an empty queue, the text stands alone.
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
    // Frees the certificates in the stack as well as the stack itself, so a certificate pushed
    // onto it must have no other owner.
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// The BIO reads the string's own buffer without copying it, so the string must outlive the BIO and
// stay unchanged.
Owned<BIO> memory(const std::string& text) {
    return Owned<BIO>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

}  // namespace

namespace {

struct Signer {
    Owned<EVP_PKEY> key;
    Owned<X509> certificate;
    Owned<STACK_OF(X509)> issuers;
};

qox::Result<Signer> readSigner(const std::string& keyPem, const std::string& chainPem) {
    Signer signer;
    auto keyBio = memory(keyPem);
    signer.key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!signer.key) return signingError("cannot read the signing key");
    auto chainBio = memory(chainPem);
    signer.certificate.reset(PEM_read_bio_X509(chainBio.get(), nullptr, nullptr, nullptr));
    if (!signer.certificate) return signingError("the chain holds no certificate");
    // Catches a chain in the wrong order: with an issuer listed first, its public key would not
    // match the signer's private key.
    if (X509_check_private_key(signer.certificate.get(), signer.key.get()) != 1) {
        return signingError("the first certificate of the chain does not match the key");
    }
    signer.issuers.reset(sk_X509_new_null());
    // Reading goes on from where the signer's certificate ended in the same BIO, so the stack gets
    // only what follows it. A chain of one certificate leaves the stack empty.
    while (X509* certificate = PEM_read_bio_X509(chainBio.get(), nullptr, nullptr, nullptr)) {
        sk_X509_push(signer.issuers.get(), certificate);
    }
    // The loop ends on a failed read, which queues an error that the next signingError would
    // otherwise report as its cause.
    ERR_clear_error();  // end of the PEM stream
    return signer;
}

// CMS_DETACHED keeps the content out of the result, and CMS_BINARY stops line-ending translation,
// so the signature covers the exact bytes.
Owned<CMS_ContentInfo> sign(const Signer& signer, BIO* content) {
    return Owned<CMS_ContentInfo>(CMS_sign(signer.certificate.get(), signer.key.get(),
                                           signer.issuers.get(), content,
                                           CMS_DETACHED | CMS_BINARY));
}

}  // namespace

qox::Status signExecutable(const std::string& executable, const std::string& keyPem,
                           const std::string& chainPem, const std::string& signaturePath) {
    auto signer = readSigner(keyPem, chainPem);
    if (!signer) return signer.error();
    Owned<BIO> content(BIO_new_file(executable.c_str(), "rb"));
    if (!content) return signingError("cannot read " + executable);
    auto cms = sign(signer.value(), content.get());
    if (!cms) return signingError("cannot sign " + executable);
    Owned<BIO> out(BIO_new_file(signaturePath.c_str(), "wb"));
    if (!out || i2d_CMS_bio(out.get(), cms.get()) != 1) {
        return signingError("cannot write " + signaturePath);
    }
    return qox::success();
}

qox::Result<std::string> signBytes(const std::string& content, const std::string& keyPem,
                                   const std::string& chainPem) {
    auto signer = readSigner(keyPem, chainPem);
    if (!signer) return signer.error();
    auto input = memory(content);
    auto cms = sign(signer.value(), input.get());
    if (!cms) return signingError("cannot sign the bytes");
    // A null pointer makes OpenSSL allocate the buffer, which is why it is copied into the string
    // and then released with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &der);
    if (length <= 0) return signingError("cannot encode the signature");
    std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return out;
}

}  // namespace qox::signing
