#include "trusted_tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "local_server.h"

namespace pelmox::test {
namespace {

void add_extension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) throw std::runtime_error("could not make a certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `name`, with a fresh EC key, signed by `issuer` (itself when null).
SelfSignedCert make_certificate(const char* name, long serial, const SelfSignedCert* issuer, bool authority)
{
    SelfSignedCert made;
    made.key.reset(EVP_EC_gen("P-256"));
    made.certificate.reset(X509_new());
    if (!made.key || !made.certificate) throw std::runtime_error("could not make a test key");
    X509* certificate = made.certificate.get();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509* signer = issuer ? issuer->certificate.get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    X509_set_pubkey(certificate, made.key.get());
    if (authority) {
        add_extension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(certificate, signer, NID_subject_alt_name, "IP:127.0.0.1");
        add_extension(certificate, signer, NID_ext_key_usage, "serverAuth");
    }
    EVP_PKEY* key = issuer ? issuer->key.get() : made.key.get();
    if (X509_sign(certificate, key, EVP_sha256()) <= 0) throw std::runtime_error("could not sign a test certificate");
    return made;
}

void write_pem(const std::filesystem::path& path, X509* certificate)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!file || PEM_write_X509(file.get(), certificate) != 1)
        throw std::runtime_error("could not write " + path.string());
}

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

TrustedTlsServer::TrustedTlsServer()
    : authority_(make_certificate("pelmox test authority", 1, nullptr, true)),
      leaf_(make_certificate("127.0.0.1", 2, &authority_, false)),
      server_(std::make_unique<httplib::SSLServer>(leaf_.certificate.get(), leaf_.key.get()))
{
    if (!server_->is_valid()) throw std::runtime_error("test TLS server refused its certificate");
    write_pem(authority_file(), authority_.certificate.get());
    const std::filesystem::path database = home() / ".pki" / "nssdb";
    std::filesystem::create_directories(database);
    // The folders are the test's own temporary ones: their names need no quoting.
    run("certutil -N -d sql:" + database.string() + " --empty-password");
    run("certutil -A -d sql:" + database.string() + " -n pelmox-test-authority -t C,, -i " +
        authority_file().string());
}

TrustedTlsServer::~TrustedTlsServer() { stop_running(*server_, thread_); }

void TrustedTlsServer::start() { port_ = run_on_free_port(*server_, "127.0.0.1", thread_); }

std::string TrustedTlsServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

}  // namespace pelmox::test
