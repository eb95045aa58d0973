/*
 * Checks the detached CMS signature stored beside an executable and compares the signing chains of
 * two executables byte for byte. clientCertificatesMatch opens the helper's file and the client's,
 * and certificatesMatch then takes the chain of each through secCodeInfo, which calls isValid
 * before it reads any certificate. The roots used for verification come from the signature itself,
 * so a success from isValid ties the signature to the file but says nothing about who signed; only
 * the chain comparison decides that. A failed check comes back as an error, while false means that
 * the chains differ or one is empty.
 */
#include "helper/codesign_check.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <memory>
#include <string>

namespace qox::helper {

using platform::xpc::UniqueFd;

namespace {

// A detached signature with its chain is a few kilobytes; refuse to buffer anything big.
constexpr off_t kMaxSignatureBytes = 1024 * 1024;

qox::Error codesignError(std::string message) {
    return qox::Error{kCodesignCheckErrorDomain, 0, std::move(message), {}};
}

struct CmsDeleter {
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
};
struct BioDeleter {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct StoreDeleter {
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
// Drops one reference per certificate as well as the stack, which fits the result of
// CMS_get1_certs. The stack from CMS_get0_signers only borrows its certificates and must not get
// this deleter.
struct CertStackDeleter {
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsDeleter>;

qox::Result<CmsPtr> readSignature(const StaticCode& code) {
    const std::string signaturePath = code.path + ".sig";
    // The client picks the folder it runs from, so the name may lead to a FIFO or a device,
    // whose mere opening by root can block or act. Located without opening, and opened for
    // reading (the same file, through its descriptor) only when it is a regular file.
    UniqueFd located(::open(signaturePath.c_str(), O_PATH | O_CLOEXEC));
    if (!located.valid()) return codesignError("code object is not signed at all");
    struct stat info {};
    if (::fstat(located.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        info.st_size > kMaxSignatureBytes) {
        return codesignError("the signature of the code object is unreadable or too large");
    }
    UniqueFd fd(::open(("/proc/self/fd/" + std::to_string(located.get())).c_str(),
                       O_RDONLY | O_CLOEXEC | O_NOCTTY));
    // Checked again on the readable descriptor, because the file may have changed size since the
    // first look. The buffer below is sized from this second fstat: 1048576 bytes still pass,
    // 1048577 do not.
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size <= 0 || info.st_size > kMaxSignatureBytes) {
        return codesignError("the signature of the code object is unreadable or too large");
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file shrank after fstat; without this exit the loop would never fill the
        // buffer.
        if (n <= 0) return codesignError("the signature of the code object is unreadable");
        got += static_cast<std::size_t>(n);
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(bytes.size())));
    // d2i moves p past the bytes it parsed, so p must end exactly at the end of the buffer. A
    // 2000-byte file whose structure takes 1990 bytes is refused for its 10 trailing bytes.
    if (!cms || p != reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()) {
        // OpenSSL queues errors per thread; left there, they could be taken for the failure of a
        // later call.
        ERR_clear_error();
        return codesignError("the signature of the code object is malformed");
    }
    // CMS has other content types, such as enveloped data, that parse just as well but carry no
    // signers to verify.
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        return codesignError("the signature of the code object is malformed");
    }
    return cms;
}

// Asks whether the certificate could be its own issuer. X509_check_issued compares names and key
// identifiers and does not verify the signature.
bool selfSigned(X509* certificate) {
    return X509_check_issued(certificate, certificate) == X509_V_OK;
}

// Given a null pointer, i2d_X509 allocates the buffer itself, so it has to be released with
// OPENSSL_free once copied.
std::string der(X509* certificate) {
    unsigned char* out = nullptr;
    const int n = i2d_X509(certificate, &out);
    if (n <= 0) return {};
    std::string bytes(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
    OPENSSL_free(out);
    return bytes;
}

}  // namespace

CodesignCheck::CodesignCheck(std::string selfExecutable, Trace trace)
    : selfExecutable_(std::move(selfExecutable)), trace_(std::move(trace)) {}

qox::Result<StaticCode> CodesignCheck::secStaticCodeSelf() {
    trace_("@CODESIGN secStaticCodeSelf");
    trace_("@CODESIGN executeSecFunction");
    return openStaticCode(selfExecutable_);
}

qox::Result<StaticCode> CodesignCheck::secStaticCode(pid_t pid, int pidfd) {
    trace_("@CODESIGN secStaticCode forPID");
    trace_("@CODESIGN executeSecFunction");
    return openPeerStaticCode(pid, pidfd);
}

qox::Status CodesignCheck::isValid(const StaticCode& code) {
    trace_("@CODESIGN isValid secStaticCode");
    auto cms = readSignature(code);
    if (!cms) return cms.error();
    STACK_OF(X509)* certificates = CMS_get1_certs(cms.value().get());
    // Null when the signature carries no certificates, which is why the loop below tests the
    // pointer before asking for a count.
    std::unique_ptr<STACK_OF(X509), CertStackDeleter> owned(certificates);
    std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
    // The chain must hang together up to its own root; who the signer is, is decided by
    // comparing chains. A shipped build keeps working after its certificate expires, as
    // signed code does, so validity dates are not checked.
    for (int i = 0; certificates && i < sk_X509_num(certificates); ++i) {
        X509* certificate = sk_X509_value(certificates, i);
        if (selfSigned(certificate)) X509_STORE_add_cert(store.get(), certificate);
    }
    X509_STORE_set_flags(store.get(), X509_V_FLAG_NO_CHECK_TIME);
    // The default purpose is e-mail signing; a code-signing leaf is not an e-mail signer.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    // Reading moves the descriptor's offset, and the same StaticCode may be checked more than
    // once. Without the rewind, a second check would start at the end of the file and hash no
    // content.
    if (::lseek(code.executable.get(), 0, SEEK_SET) != 0) {
        return codesignError("cannot read the code object");
    }
    // BIO_NOCLOSE leaves the descriptor with code.executable, which still owns it after this
    // check.
    std::unique_ptr<BIO, BioDeleter> content(BIO_new_fd(code.executable.get(), BIO_NOCLOSE));
    // The null certificate list makes OpenSSL look for the signer among the certificates in the
    // signature. CMS_DETACHED takes the content from the BIO, and CMS_BINARY keeps it from being
    // translated as text, which would change the digest of an executable.
    const int ok = CMS_verify(cms.value().get(), nullptr, store.get(), content.get(), nullptr,
                              CMS_DETACHED | CMS_BINARY);
    if (ok != 1) {
        ERR_clear_error();
        return codesignError("invalid signature (code or signature have been modified)");
    }
    return qox::success();
}

qox::Result<CertificateChain> CodesignCheck::secCodeInfo(const StaticCode& code) {
    trace_("@CODESIGN secCodeInfo(forStaticCode ");
    if (auto valid = isValid(code); !valid) return valid.error();
    trace_("@CODESIGN executeSecFunction");
    auto cms = readSignature(code);
    if (!cms) return cms.error();
    CertificateChain chain;
    std::unique_ptr<STACK_OF(X509), CertStackDeleter> certificates(
        CMS_get1_certs(cms.value().get()));
    // Match each signer to its certificate among those the signature carries.
    CMS_set1_signers_certs(cms.value().get(), nullptr, 0);
    STACK_OF(X509)* signers = CMS_get0_signers(cms.value().get());
    // Exactly one signer is required: with two there would be no single leaf to start the chain
    // from.
    if (!certificates || !signers || sk_X509_num(signers) != 1 || !sk_X509_value(signers, 0)) {
        sk_X509_free(signers);
        ERR_clear_error();
        return chain;  // unreadable chain: empty, not an error
    }
    // Leaf first, then each issuer found among the carried certificates.
    X509* current = sk_X509_value(signers, 0);
    // Frees the stack alone. current still belongs to cms, which therefore has to outlive the loop
    // below.
    sk_X509_free(signers);
    // The guard bounds the walk when certificates name each other as issuer. With leaf,
    // intermediate and root carried, three rounds add all three and the root ends the loop; two
    // certificates issuing each other stop after three entries.
    for (int guard = 0; current && guard <= sk_X509_num(certificates.get()); ++guard) {
        chain.push_back(der(current));
        if (selfSigned(current)) break;
        X509* issuer = nullptr;
        for (int i = 0; i < sk_X509_num(certificates.get()); ++i) {
            X509* candidate = sk_X509_value(certificates.get(), i);
            // The pointer comparison keeps a certificate from being picked as its own issuer.
            if (candidate != current && X509_check_issued(candidate, current) == X509_V_OK) {
                issuer = candidate;
                break;
            }
        }
        current = issuer;
    }
    return chain;
}

qox::Result<CertificateChain> CodesignCheck::codeSigningCertificates(const StaticCode& code) {
    trace_("@CODESIGN codeSigningCertificates(forStaticCode ");
    return secCodeInfo(code);
}

qox::Result<bool> CodesignCheck::certificatesMatch(const StaticCode& self,
                                                   const StaticCode& client) {
    auto selfChain = codeSigningCertificates(self);
    if (!selfChain) return selfChain.error();
    auto clientChain = codeSigningCertificates(client);
    if (!clientChain) return clientChain.error();
    if (selfChain.value().empty() || clientChain.value().empty()) return false;
    // Vector equality covers length, order and bytes: leaf and root do not match leaf,
    // intermediate and root, and a renewed leaf does not match the old one even under the same
    // root.
    return selfChain.value() == clientChain.value();
}

qox::Result<bool> CodesignCheck::clientCertificatesMatch(pid_t pid, int pidfd) {
    auto self = secStaticCodeSelf();
    if (!self) return self.error();
    auto client = secStaticCode(pid, pidfd);
    if (!client) return client.error();
    return certificatesMatch(self.value(), client.value());
}

}  // namespace qox::helper
