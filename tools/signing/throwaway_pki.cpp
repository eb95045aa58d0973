/*
 * Makes short-lived P-256 keys and X.509 certificates in memory and hands them out as PEM text. A
 * self-signed authority comes first; identities are then issued from its PEM, which is parsed back
 * into OpenSSL objects for each one. Both kinds go through one certificate builder, where the
 * authority flag selects the extensions and the issuer arguments select who signs.
 */
#include "signing/throwaway_pki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace qox::signing {

namespace {

std::string pemOfKey(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // The data pointer refers to memory inside the BIO, so the string must be built before the BIO
    // is freed.
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
}

std::string pemOfCertificate(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
}

// The context gives OpenSSL the issuer and subject for extension values that depend on them.
// X509_add_ext stores a copy, so the extension is still freed here; -1 appends it at the end.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Null issuer and issuerKey make a self-signed certificate: its own name becomes the issuer name
// and its own key signs. The caller owns the result.
X509* makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer,
                      EVP_PKEY* issuerKey, bool authority) {
    // Shared by all authorities in the process, so successive certificates get different serial
    // numbers.
    static long serial = 1;
    X509* certificate = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    // Starting an hour in the past tolerates a verifier whose clock runs slightly behind; the end
    // is 365 days from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24 * 365);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    addExtension(certificate, issuer ? issuer : certificate, NID_basic_constraints,
                 authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(certificate, issuer ? issuer : certificate, NID_key_usage,
                 authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    if (!authority) addExtension(certificate, issuer, NID_ext_key_usage, "codeSigning");
    // Signing comes last because the signature covers the name, dates, key and extensions set
    // above.
    X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256());
    return certificate;
}

// Returns null if the text holds no readable key; otherwise the caller must free the key.
EVP_PKEY* readKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

X509* readCertificate(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return certificate;
}

}  // namespace

CertificateAuthority makeCertificateAuthority(const std::string& commonName) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("cannot make a key");
    X509* certificate = makeCertificate(key, commonName, nullptr, nullptr, true);
    CertificateAuthority authority{pemOfKey(key), pemOfCertificate(certificate)};
    X509_free(certificate);
    EVP_PKEY_free(key);
    return authority;
}

SigningIdentity issueSigningIdentity(const CertificateAuthority& authority,
                                     const std::string& commonName) {
    EVP_PKEY* issuerKey = readKey(authority.keyPem);
    X509* issuer = readCertificate(authority.certificatePem);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!issuerKey || !issuer || !key) throw std::runtime_error("cannot make an identity");
    X509* certificate = makeCertificate(key, commonName, issuer, issuerKey, false);
    SigningIdentity identity{pemOfKey(key),
                             pemOfCertificate(certificate) + authority.certificatePem};
    X509_free(certificate);
    X509_free(issuer);
    EVP_PKEY_free(key);
    EVP_PKEY_free(issuerKey);
    return identity;
}

}  // namespace qox::signing
