#pragma once
// Keys and certificates for the tests' HTTPS servers, made afresh in memory.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace pelmox::test {

struct X509Free {
    void operator()(X509* certificate) const noexcept;
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const noexcept;
};

struct TestCertificate {
    std::unique_ptr<X509, X509Free> certificate;
    std::unique_ptr<EVP_PKEY, KeyFree> key;
};

// What a certificate is: a bare one signed with its own key and no extensions (which
// no client that verifies certificates accepts), a test authority, or a server's for
// 127.0.0.1, which an authority issues.
enum class CertificateRole { self_signed, authority, server };

// A certificate for `common_name` with a fresh EC key (quick to make, which matters in a
// test), valid from an hour ago for a day, signed by `issuer` (itself when null).
// Throws std::runtime_error when OpenSSL cannot make it.
[[nodiscard]] TestCertificate make_certificate(const std::string& common_name, CertificateRole role,
                                               const TestCertificate* issuer = nullptr, long serial = 1);

}  // namespace pelmox::test
