/*
 * Checks a package file against a detached CMS signature, accepting it only when every signer
 * chains to a certificate in the authority file and is marked for code signing. verify runs check,
 * which builds the trust store, parses the signature and makes two CMS_verify passes; the first
 * step that fails decides the Outcome. The store, the files and the parsed signature are held in
 * Owned pointers, so an early return frees them.
 */
#include "core/package_signature.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace qox::core {

namespace {

// One deleter serves all three OpenSSL types: the pointer's type picks the matching free function.
struct CmsFree {
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, CmsFree>;

using Outcome = PackageSignature::Outcome;

// The authority decides what code the user is asked to install: like the deployment file, it
// and its folder must be ours (or root's) and writable by nobody else.
bool ownedSafely(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    if (info.st_uid != ::geteuid() && info.st_uid != 0) return false;
    // In a sticky folder others may add files but not rename or remove this one, so a folder with
    // mode 1777 passes. The exception is for folders only: a file with mode 0664 fails on its
    // group write bit.
    const bool sticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || sticky;
}

// Every certificate of the file becomes a trust anchor; none means nothing can be trusted.
Owned<X509_STORE> authorityStore(const std::string& authorityFile) {
    if (authorityFile.empty()) return nullptr;
    const auto folder = std::filesystem::path(authorityFile).parent_path();
    // A bare file name has an empty parent path, so the current folder is checked instead.
    if (!ownedSafely(authorityFile) || !ownedSafely(folder.empty() ? "." : folder.string())) {
        return nullptr;
    }
    Owned<BIO> file(BIO_new_file(authorityFile.c_str(), "r"));
    if (!file) return nullptr;
    Owned<X509_STORE> store(X509_STORE_new());
    int anchors = 0;
    // Reading stops at the end of the file or at the first block that does not parse. The store
    // keeps its own reference to an added certificate, so the loop frees its own each time.
    while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store.get(), certificate) == 1) ++anchors;
        X509_free(certificate);
    }
    if (anchors == 0) return nullptr;
    // The default purpose is e-mail protection; the signer's code-signing usage is checked below.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    return store;
}

// Must follow a successful CMS_verify, which is what fills in the signer list. One signer without
// the usage fails them all.
bool signersAreCodeSigners(CMS_ContentInfo* cms) {
    STACK_OF(X509)* signers = CMS_get0_signers(cms);
    if (signers == nullptr || sk_X509_num(signers) == 0) return false;
    bool all = true;
    for (int i = 0; i < sk_X509_num(signers); ++i) {
        X509* signer = sk_X509_value(signers, i);
        // The flag test is needed because OpenSSL reports every usage bit as set when a
        // certificate has no extended key usage extension; the bit test alone would accept such a
        // certificate.
        all = all && (X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) != 0 &&
              (X509_get_extended_key_usage(signer) & XKU_CODE_SIGN) != 0;
    }
    // Frees the list only; the certificates in it still belong to cms.
    sk_X509_free(signers);
    return all;
}

Outcome check(const std::string& packagePath, std::string_view signature,
              const std::string& authorityFile) {
    auto store = authorityStore(authorityFile);
    // Tested before the signature, so an unsigned package also gives noAuthority when no authority
    // is usable.
    if (!store) return Outcome::noAuthority;
    if (signature.empty()) return Outcome::missingSignature;
    // d2i_CMS_ContentInfo advances the pointer it is given, hence a local one.
    const auto* bytes = reinterpret_cast<const unsigned char*>(signature.data());
    Owned<CMS_ContentInfo> cms(
        d2i_CMS_ContentInfo(nullptr, &bytes, static_cast<long>(signature.size())));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
        CMS_is_detached(cms.get()) != 1) {
        return Outcome::malformedSignature;
    }
    Owned<BIO> content(BIO_new_file(packagePath.c_str(), "rb"));
    if (!content) return Outcome::unreadablePackage;
    // First the chain alone, so a stranger's signature is told apart from altered bytes.
    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr,
                   CMS_DETACHED | CMS_BINARY | CMS_NO_CONTENT_VERIFY) != 1 ||
        !signersAreCodeSigners(cms.get())) {
        return Outcome::untrustedSigner;
    }
    // The first pass read its file to the end, so the second needs a fresh one. CMS_BINARY in both
    // passes keeps OpenSSL from converting line endings, which would change the bytes being
    // hashed.
    Owned<BIO> again(BIO_new_file(packagePath.c_str(), "rb"));
    if (!again) return Outcome::unreadablePackage;
    if (CMS_verify(cms.get(), nullptr, store.get(), again.get(), nullptr,
                   CMS_DETACHED | CMS_BINARY) != 1) {
        return Outcome::contentMismatch;
    }
    return Outcome::valid;
}

}  // namespace

Outcome PackageSignature::verify(const std::string& packagePath, std::string_view signature,
                                 const std::string& authorityFile) {
    const Outcome outcome = check(packagePath, signature, authorityFile);
    // Failed checks, and even the normal end of the certificate loop, leave entries in OpenSSL's
    // error queue.
    ERR_clear_error();  // this thread's queue, left clean for the next caller
    return outcome;
}

std::string PackageSignature::describe(Outcome outcome) {
    switch (outcome) {
        case Outcome::valid:
            return "the signature is valid";
        case Outcome::noAuthority:
            return "no usable update signing authority is configured";
        case Outcome::missingSignature:
            return "the package has no signature";
        case Outcome::malformedSignature:
            return "the signature cannot be read";
        case Outcome::untrustedSigner:
            return "the package was signed by someone else";
        case Outcome::contentMismatch:
            return "the package does not match its signature";
        case Outcome::unreadablePackage:
            return "the package cannot be read";
    }
    // Reached only by a value that is none of the named outcomes. Without a default label above,
    // compilers can warn when a new outcome has no text.
    return "unknown";
}

}  // namespace qox::core
