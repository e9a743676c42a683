// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/net/Tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace host {
namespace {

// Creates a key and certificate as PEM files and computes certificate fingerprints.
// makeTlsIdentity builds and signs everything in memory before it opens either path, so a failure
// up to then leaves existing files untouched. The key, the certificate and the FILE handles sit in
// unique_ptr aliases, which release them on early returns too.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File createPrivate(const std::filesystem::path& path, mode_t mode)
{
    // open applies mode only to a file it creates, and less the umask; fchmod then sets the exact
    // bits on an existing file too, before anything is written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return nullptr;
    ::fchmod(fd, mode);
    File file(::fdopen(fd, "w"));
    if (!file)
        ::close(fd);
    return file;
}

}  // namespace

std::optional<std::string> makeTlsIdentity(const std::filesystem::path& keyFile,
                                           const std::filesystem::path& certFile)
{
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        return "cannot generate a TLS key";
    Cert cert(X509_new());
    if (!cert)
        return "cannot create a certificate";
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // With the top bit set, DER would put a zero byte in front; clearing it (0xFF becomes 0x7F)
    // keeps the serial within 16 bytes.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starts an hour back, so a client whose clock runs slightly behind doesn't see a certificate
    // that is not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60 * 60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 20L * 365 * 24 * 60 * 60);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("quillpost-host"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // The signature covers the fields set above, so they must all be final here.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return "cannot sign the certificate";

    File keyOut = createPrivate(keyFile, 0600);
    if (!keyOut ||
        PEM_write_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return "cannot write " + keyFile.string();
    File certOut = createPrivate(certFile, 0644);
    if (!certOut || PEM_write_X509(certOut.get(), cert.get()) != 1)
        return "cannot write " + certFile.string();
    // Buffered output may fail only now, as on a full disk, and FileCloser ignores what fclose
    // returns.
    if (std::fflush(keyOut.get()) != 0 || std::fflush(certOut.get()) != 0)
        return "cannot write the TLS files";
    return std::nullopt;
}

std::string certificateFingerprint(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "sha256:";
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
    }
    return out;
}

std::string certificateFingerprint(const std::filesystem::path& certFile)
{
    File in(std::fopen(certFile.c_str(), "r"));
    if (!in)
        return {};
    Cert cert(PEM_read_X509(in.get(), nullptr, nullptr, nullptr));
    // A file without a readable certificate gives a null pointer here, which the other overload
    // turns into an empty string.
    return certificateFingerprint(cert.get());
}

}  // namespace host
