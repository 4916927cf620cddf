/*
 * Builds X.509 certificates with OpenSSL, each with a new P-256 key, and signs them with that key
 * or with an issuer's. The role decides the extensions. The fields are filled in before the
 * signature, which covers them, so a change made after signing would make it invalid.
 */
#include "test_certificate.h"

#include <openssl/x509v3.h>

#include <stdexcept>

namespace pelmox::test {

void X509Free::operator()(X509* certificate) const noexcept { X509_free(certificate); }
void KeyFree::operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }

namespace {

void add_extension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    // The values are given as text here, so the context needs no configuration database to look
    // names up in.
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) throw std::runtime_error("could not make a certificate extension");
    // Adds a copy at the end of the list (-1), so the extension made here still has to be freed.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

}  // namespace

TestCertificate make_certificate(const std::string& common_name, CertificateRole role, const TestCertificate* issuer,
                                 long serial)
{
    TestCertificate made;
    made.key.reset(EVP_EC_gen("P-256"));
    made.certificate.reset(X509_new());
    if (!made.key || !made.certificate) throw std::runtime_error("could not make a test key");
    X509* certificate = made.certificate.get();
    // The field counts from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // The hour in the past leaves room for clocks that differ a little.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
    // Without an issuer the certificate is its own signer, so its subject must be set before the
    // issuer name is copied from it.
    X509* signer = issuer ? issuer->certificate.get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    X509_set_pubkey(certificate, made.key.get());
    switch (role) {
    case CertificateRole::self_signed: break;
    case CertificateRole::authority:
        add_extension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        break;
    case CertificateRole::server:
        add_extension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(certificate, signer, NID_subject_alt_name, "IP:127.0.0.1");
        add_extension(certificate, signer, NID_ext_key_usage, "serverAuth");
        break;
    }
    EVP_PKEY* key = issuer ? issuer->key.get() : made.key.get();
    // Gives the signature's size, or 0 on failure.
    if (X509_sign(certificate, key, EVP_sha256()) <= 0) throw std::runtime_error("could not sign a test certificate");
    return made;
}

}  // namespace pelmox::test
