/*
 * Provides the key and certificate files a local TLS server needs, reusing those in the state
 * folder where it can. The CA pair is judged first, since the server certificate must be signed by
 * it: a usable CA with a bad server pair gets only a new server pair, while an unusable CA
 * replaces both. The read helpers give null for a file that is absent or does not parse, so either
 * case leads to a new one. Certificates are built and signed in memory, turned into PEM text and
 * then written.
 */
#include "provider/tls_material.h"

#include "provider/private_file.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <filesystem>
#include <memory>

namespace qox::provider {

namespace {

// One deleter with an overload per OpenSSL type, so early returns free whatever was made so far.
struct OpenSslFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* cert) const { X509_free(cert); }
    void operator()(BIO* bio) const { BIO_free(bio); }
    void operator()(X509_EXTENSION* ext) const { X509_EXTENSION_free(ext); }
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using Key = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using Cert = std::unique_ptr<X509, OpenSslFree>;

Error tlsError(long code, const std::string& text) {
    return Error{"Provider", code, text};
}

constexpr long kDay = 24 * 60 * 60;
// Renew a day ahead so a run that starts just before expiry does not fail halfway.
constexpr long kRenewMargin = kDay;

Key readKey(const std::string& path) {
    auto text = readFile(path);
    if (!text) {
        return nullptr;
    }
    // The BIO reads straight from the text without copying it, so the text must outlive it.
    std::unique_ptr<BIO, OpenSslFree> bio(
        BIO_new_mem_buf(text.value().data(), static_cast<int>(text.value().size())));
    return Key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

Cert readCert(const std::string& path) {
    auto text = readFile(path);
    if (!text) {
        return nullptr;
    }
    std::unique_ptr<BIO, OpenSslFree> bio(
        BIO_new_mem_buf(text.value().data(), static_cast<int>(text.value().size())));
    // Reads only the first certificate in the file. For server.pem, which also carries the CA's,
    // that is the server's own.
    return Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The comparison gives 0 for a time it cannot read, so a malformed date fails both tests. With the
// one-day margin, a certificate with 20 hours left is refused and one with 30 hours left passes.
bool stillValid(X509* cert) {
    std::time_t soon = std::time(nullptr) + kRenewMargin;
    return X509_cmp_time(X509_get0_notAfter(cert), &soon) > 0 &&
           X509_cmp_current_time(X509_get0_notBefore(cert)) < 0;
}

// The key is written without encryption, so the file's permissions are its protection. Returns an
// empty string on failure.
std::string keyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, OpenSslFree> bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return {};
    }
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string certPem(X509* cert) {
    std::unique_ptr<BIO, OpenSslFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) {
        return {};
    }
    // The pointer refers to memory the BIO owns, so the text is copied out before the BIO is
    // freed.
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// The context lets values such as "hash" and "keyid" be computed from the subject and issuer
// certificates. The certificate takes its own copy of the extension, so the local one is still
// freed here.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, OpenSslFree> ext(
        X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A certificate for `key` named `commonName`, signed by issuerKey (itself when issuer is null).
Cert makeCert(EVP_PKEY* key, const char* commonName, long days, X509* issuer, EVP_PKEY* issuerKey,
              bool authority) {
    Cert cert(X509_new());
    std::unique_ptr<BIGNUM, OpenSslFree> serial(BN_new());
    // Version numbers count from zero, so 2 means X.509 v3, which extensions require. The random
    // serial keeps certificates from the same CA distinct. The start lies an hour back so that a
    // client whose clock runs slightly behind still accepts it.
    if (!cert || !serial || X509_set_version(cert.get(), 2) != 1 ||
        BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay) ||
        X509_set_pubkey(cert.get(), key) != 1) {
        return nullptr;
    }
    // This points into the certificate itself, so the entries added below change its subject
    // directly.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("QoxVPN stand-in provider"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-signed certificate is its own signer. The issuer name is copied from the signer's
    // subject, so the subject must be complete by now.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) {
        return nullptr;
    }
    // The hash is taken from the public key, which must already be set. The CA needs this
    // identifier because the server certificate's authority key identifier is taken from it.
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (authority) {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // Clients match the address they connect to against the alternative names, so a server
        // reached by another name or address would be refused.
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
             addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
             addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers all the fields and extensions; a later
    // change would invalidate it. The call returns the signature's length, so zero or less means
    // failure.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) {
        return nullptr;
    }
    return cert;
}

}  // namespace

Result<TlsMaterial> TlsMaterial::loadOrCreate(const std::string& folder) {
    // Absolute, because the CA path goes into a configuration read from another directory.
    const std::string stateDir = std::filesystem::absolute(folder).lexically_normal().string();
    if (auto made = makePrivateDirectory(stateDir); !made) {
        return made.error();
    }
    TlsMaterial material{stateDir + "/ca.pem", stateDir + "/server.pem",
                         stateDir + "/server-key.pem", false};
    const std::string caKeyFile = stateDir + "/ca-key.pem";

    Key caKey = readKey(caKeyFile);
    Cert ca = readCert(material.caCertFile);
    const bool caUsable =
        caKey && ca && X509_check_private_key(ca.get(), caKey.get()) == 1 && stillValid(ca.get());
    if (caUsable) {
        Key serverKey = readKey(material.serverKeyFile);
        Cert server = readCert(material.serverCertFile);
        // The signature check catches a server certificate left from an earlier CA, which could
        // still match its own key and be in date.
        if (serverKey && server && X509_check_private_key(server.get(), serverKey.get()) == 1 &&
            X509_verify(server.get(), caKey.get()) == 1 && stillValid(server.get())) {
            return material;
        }
    } else {
        // The old server pair is not even read here, since a new CA cannot vouch for it. Clients
        // that trusted the previous CA must be given the new ca.pem.
        caKey.reset(EVP_EC_gen("P-256"));
        ca = caKey ? makeCert(caKey.get(), "QoxVPN stand-in CA", 3650, nullptr, caKey.get(), true)
                   : nullptr;
        if (!ca) {
            return tlsError(30, "Cannot create the certificate authority");
        }
        // If a run stops between these two writes, the key and certificate on disk do not match,
        // and the next call replaces both.
        if (auto written = writePrivateFile(caKeyFile, keyPem(caKey.get())); !written) {
            return written.error();
        }
        if (auto written = writePrivateFile(material.caCertFile, certPem(ca.get())); !written) {
            return written.error();
        }
    }

    // Kept under the 825 days that clients accept for a server certificate.
    Key serverKey(EVP_EC_gen("P-256"));
    Cert server = serverKey
                      ? makeCert(serverKey.get(), "localhost", 365, ca.get(), caKey.get(), false)
                      : nullptr;
    if (!server) {
        return tlsError(31, "Cannot create the server certificate");
    }
    if (auto written = writePrivateFile(material.serverKeyFile, keyPem(serverKey.get()));
        !written) {
        return written.error();
    }
    // The server's own certificate must come first: TLS sends the chain in that order, and
    // readCert looks only at the first one.
    if (auto written =
            writePrivateFile(material.serverCertFile, certPem(server.get()) + certPem(ca.get()));
        !written) {
        return written.error();
    }
    // Also set when the CA was reused and only the server pair is new.
    material.created = true;
    return material;
}

}  // namespace qox::provider
