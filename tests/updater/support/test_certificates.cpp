/*
 * Builds X.509 certificates with OpenSSL so that TLS tests need no stored key files. A
 * TestAuthority makes a key and signs its own certificate once; issue() then makes a new key and a
 * server certificate signed by that authority. Both go through make_certificate, driven by a
 * CertificateRequest, and leave as PEM text. Failed steps that are checked throw, which ends the
 * test setup instead of giving a half-made certificate.
 */
#include "test_certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace {

constexpr long day = 24 * 60 * 60;

// Shared by all authorities in the process, so no two certificates carry the same serial number;
// atomic, so threads may issue at once.
std::atomic<long> next_serial{1};
std::atomic<int> next_authority{1};

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

EVP_PKEY* make_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key generation");
    return key;
}

// X509_add_ext stores a copy, so the local extension is freed here; -1 appends it after those
// already present.
void add_extension(X509* certificate, X509V3_CTX* context, int nid, const std::string& value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str());
    check(extension != nullptr, "extension");
    check(X509_add_ext(certificate, extension, -1) == 1, "adding an extension");
    X509_EXTENSION_free(extension);
}

struct CertificateRequest {
    EVP_PKEY* key = nullptr;
    std::string common_name;
    std::string alt_names;  // empty for an authority
    bool authority = false;
    // The defaults span from 24 hours ago to 24 hours ahead, so the certificate is already valid
    // at the moment it is made.
    long valid_from = -day;  // seconds from now
    long valid_until = day;
};

// Signed by the issuer, or by its own key when there is no issuer.
X509* make_certificate(const CertificateRequest& request, X509* issuer, EVP_PKEY* issuer_key) {
    X509* certificate = X509_new();
    check(certificate != nullptr, "X509_new");
    // The field counts from zero: 2 means version 3, the one that permits extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), next_serial++);
    X509_gmtime_adj(X509_getm_notBefore(certificate), request.valid_from);
    X509_gmtime_adj(X509_getm_notAfter(certificate), request.valid_until);
    X509_set_pubkey(certificate, request.key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(request.common_name.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Tells the extension code whose keys to use for the identifiers below. A self-signed
    // certificate is its own issuer.
    X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
    add_extension(certificate, &context, NID_basic_constraints, request.authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    add_extension(certificate, &context, NID_key_usage,
                  request.authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    // Must follow X509_set_pubkey, as it hashes that key, and precede the authority identifier: a
    // self-signed certificate copies that one from its own subject identifier, and "keyid:always"
    // fails when there is none.
    add_extension(certificate, &context, NID_subject_key_identifier, "hash");
    add_extension(certificate, &context, NID_authority_key_identifier, "keyid:always");
    if (!request.authority) {
        add_extension(certificate, &context, NID_ext_key_usage, "serverAuth");
        add_extension(certificate, &context, NID_subject_alt_name, request.alt_names);
    }
    // Signing comes last because the signature covers the fields and extensions set above. The
    // result is the signature's length, or 0 on failure, hence the test for above zero.
    check(X509_sign(certificate, issuer_key ? issuer_key : request.key, EVP_sha256()) > 0, "signing");
    return certificate;
}

// Takes over the BIO and frees it. The data pointer leads into the BIO's own memory, so the text
// is copied first.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

std::string certificate_text(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(PEM_write_bio_X509(bio, certificate) == 1, "writing a certificate");
    return bio_text(bio);
}

std::string key_text(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is written unencrypted and the server can load it without a
    // password.
    check(PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing a key");
    return bio_text(bio);
}

} // namespace

struct TestAuthority::Keys {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    // Both free functions accept null, so this also cleans up when the authority's constructor
    // throws halfway.
    ~Keys() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

TestAuthority::TestAuthority() : keys_(std::make_unique<Keys>()) {
    keys_->key = make_key();
    CertificateRequest request;
    request.key = keys_->key;
    request.common_name = "Updater Test Authority " + std::to_string(next_authority++);
    request.authority = true;
    keys_->certificate = make_certificate(request, nullptr, nullptr);
    certificate_pem_ = certificate_text(keys_->certificate);
}

// Defined here, where Keys is complete; unique_ptr could not delete the type from the header's
// mere declaration.
TestAuthority::~TestAuthority() = default;

TlsIdentity TestAuthority::issue(CertificateFlaw flaw) const {
    EVP_PKEY* key = make_key();
    CertificateRequest request;
    request.key = key;
    request.common_name = "127.0.0.1";
    request.alt_names = "IP:127.0.0.1";
    if (flaw == CertificateFlaw::wrong_name) {
        // Both names change, so neither the common name nor the alternative name matches
        // 127.0.0.1.
        request.common_name = "updates.invalid";
        request.alt_names = "DNS:updates.invalid";
    } else if (flaw == CertificateFlaw::expired) {
        // The window runs from 48 to 24 hours ago: well formed, but over.
        request.valid_from = -2 * day;
        request.valid_until = -day;
    }
    X509* certificate = make_certificate(request, keys_->certificate, keys_->key);
    // The PEM texts are independent copies, so the OpenSSL objects can be freed right after.
    TlsIdentity identity{certificate_text(certificate), key_text(key)};
    X509_free(certificate);
    EVP_PKEY_free(key);
    return identity;
}
