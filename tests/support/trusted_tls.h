#pragma once
// An HTTPS server on 127.0.0.1 whose certificate a test's browser trusts without any
// switch of the browser's: a test authority made afresh in memory issues it, and the
// authority is put into an NSS database in a home folder of the test's own, where
// Chromium on Linux looks for the certificates its user trusts. A browser started with
// HOME set to home() trusts the server; any other browser, and every check of the
// product, stays as it is. Add routes through server(), then start().

#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>

#include "temp_dir.h"
#include "test_certificate.h"

namespace pelmox::test {

class TrustedTlsServer {
public:
    // Throws std::runtime_error when the certificates or the database cannot be made
    // (certutil, from libnss3-tools, makes the database).
    TrustedTlsServer();
    TrustedTlsServer(const TrustedTlsServer&) = delete;
    TrustedTlsServer& operator=(const TrustedTlsServer&) = delete;
    ~TrustedTlsServer();

    [[nodiscard]] httplib::SSLServer& server() { return *server_; }
    void start();

    // "https://127.0.0.1:port", without a trailing slash.
    [[nodiscard]] std::string base_url() const;
    // The home folder whose NSS database trusts the authority.
    [[nodiscard]] std::filesystem::path home() const { return folder_.path() / "home"; }
    // The authority's certificate, PEM.
    [[nodiscard]] std::filesystem::path authority_file() const { return folder_.path() / "authority.pem"; }

private:
    TempDir folder_{"pelmox-tls-"};
    TestCertificate authority_;
    TestCertificate leaf_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace pelmox::test
