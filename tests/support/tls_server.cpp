#include "tls_server.h"

#include "local_server.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace pelmox::test {

void X509Free::operator()(X509* certificate) const noexcept { X509_free(certificate); }
void KeyFree::operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }

SelfSignedCert make_self_signed_cert(const std::string& common_name)
{
    SelfSignedCert made;
    // An EC key: quick to make, which matters in a test.
    made.key.reset(EVP_EC_gen("P-256"));
    made.certificate.reset(X509_new());
    if (!made.key || !made.certificate) throw std::runtime_error("could not make a test key");

    X509* certificate = made.certificate.get();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_set_pubkey(certificate, made.key.get());
    if (X509_sign(certificate, made.key.get(), EVP_sha256()) <= 0)
        throw std::runtime_error("could not sign the test certificate");
    return made;
}

LocalTlsServer::LocalTlsServer(std::string host)
    : host_(std::move(host)),
      cert_(make_self_signed_cert(host_)),
      server_(cert_.certificate.get(), cert_.key.get())
{
    if (!server_.is_valid()) throw std::runtime_error("test TLS server refused its certificate");
}

LocalTlsServer::~LocalTlsServer() { stop(); }

void LocalTlsServer::start() { port_ = run_on_free_port(server_, host_, thread_); }

void LocalTlsServer::stop() { stop_running(server_, thread_); }

std::string LocalTlsServer::base_url() const
{
    return "https://" + host_ + ":" + std::to_string(port_);
}

}  // namespace pelmox::test
