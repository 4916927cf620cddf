/*
 * Makes a test authority and a server certificate issued by it, then enters the authority in a new
 * NSS database with certutil. The constructor does all of this, so the home folder is ready before
 * a browser starts; start() then sets the port for base_url().
 */
#include "trusted_tls.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "local_server.h"

namespace pelmox::test {
namespace {

void write_pem(const std::filesystem::path& path, X509* certificate)
{
    // Closes the file on the throwing path too.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!file || PEM_write_X509(file.get(), certificate) != 1)
        throw std::runtime_error("could not write " + path.string());
}

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

// The authority comes first because it signs the leaf. Both carry its name as issuer, so the leaf
// takes serial 2 beside the authority's 1: issuer and serial together must be unique.
TrustedTlsServer::TrustedTlsServer()
    : authority_(make_certificate("pelmox test authority", CertificateRole::authority)),
      leaf_(make_certificate("127.0.0.1", CertificateRole::server, &authority_, 2)),
      server_(std::make_unique<httplib::SSLServer>(leaf_.certificate.get(), leaf_.key.get()))
{
    if (!server_->is_valid()) throw std::runtime_error("test TLS server refused its certificate");
    write_pem(authority_file(), authority_.certificate.get());
    const std::filesystem::path database = home() / ".pki" / "nssdb";
    std::filesystem::create_directories(database);
    // The folders are the test's own temporary ones: their names need no quoting.
    run("certutil -N -d sql:" + database.string() + " --empty-password");
    // "C,," trusts the authority to issue TLS server certificates and leaves the e-mail and code
    // signing fields empty.
    run("certutil -A -d sql:" + database.string() + " -n pelmox-test-authority -t C,, -i " +
        authority_file().string());
}

TrustedTlsServer::~TrustedTlsServer() { stop_running(*server_, thread_); }

void TrustedTlsServer::start() { port_ = run_on_free_port(*server_, "127.0.0.1", thread_); }

std::string TrustedTlsServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

}  // namespace pelmox::test
