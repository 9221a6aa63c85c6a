#include "httpc/testing/self_signed.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>

namespace platform::httpc::testing {

namespace {

template <class T, void (*Free)(T*)>
struct Owned {
    T* p;
    explicit Owned(T* v) : p(v) {
        if (!p) throw std::runtime_error("certificate generation failed");
    }
    ~Owned() { Free(p); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

void BioFree(BIO* b) { BIO_free(b); }

std::string Drain(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

void AddExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("certificate extension refused");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

}  // namespace

SelfSigned makeSelfSigned(const std::string& commonName) {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> cert(X509_new());
    X509_set_version(cert.p, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.p), static_cast<long>(time(nullptr)));
    X509_gmtime_adj(X509_getm_notBefore(cert.p), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.p), 30L * 24 * 3600);
    X509_set_pubkey(cert.p, key.p);
    X509_NAME* name = X509_get_subject_name(cert.p);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert.p, name);
    AddExtension(cert.p, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.p, NID_key_usage, "critical,digitalSignature,keyCertSign");
    AddExtension(cert.p, NID_subject_alt_name, ("DNS:" + commonName + ",IP:127.0.0.1").c_str());
    if (X509_sign(cert.p, key.p, EVP_sha256()) == 0) throw std::runtime_error("certificate signing failed");

    SelfSigned out;
    Owned<BIO, BioFree> certBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(certBio.p, cert.p);
    out.certificatePem = Drain(certBio.p);
    Owned<BIO, BioFree> keyBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(keyBio.p, key.p, nullptr, nullptr, 0, nullptr, nullptr);
    out.privateKeyPem = Drain(keyBio.p);
    return out;
}

std::pair<std::string, std::string> SelfSigned::writeTo(const std::string& folder, const std::string& stem) const {
    std::string base = folder.empty() || folder.back() == '/' ? folder + stem : folder + "/" + stem;
    std::string crt = base + ".crt", pem = base + ".key";
    std::ofstream(crt, std::ios::binary) << certificatePem;
    {
        std::ofstream k(pem, std::ios::binary);
        k << privateKeyPem;
    }
    ::chmod(pem.c_str(), 0600);
    if (!std::ifstream(crt) || !std::ifstream(pem)) throw std::runtime_error("cannot write the certificate to " + folder);
    return {crt, pem};
}

}  // namespace platform::httpc::testing
