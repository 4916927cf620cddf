/*
 * Serves HTTPS with a self-signed certificate made for its own host name; start() leaves the port
 * that base_url() needs.
 */
#include "tls_server.h"

#include "local_server.h"

#include <stdexcept>

namespace pelmox::test {

// The order of the members matters: the certificate needs the host, and the server needs the
// certificate and key.
LocalTlsServer::LocalTlsServer(std::string host)
    : host_(std::move(host)),
      cert_(make_certificate(host_, CertificateRole::self_signed)),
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
