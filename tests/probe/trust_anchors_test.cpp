// The authorities that the environment names, read as the curl tool reads them: a site
// whose certificate a user's own authority issued answers, and a certificate that the
// authority named did not issue is still refused.

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "probe/probe_limits.h"
#include "probe/status_probe.h"
#include "probe/text_fetch.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "test_certificate.h"
#include "trusted_tls.h"

namespace pelmox {
namespace {

const StatusValue kErr{kStatusError};

// What a variable is set to in a case.
enum class Names { nothing, the_authority, another_authority, a_folder_with_it, a_folder_without_it };

struct TrustCase {
    const char* name;
    Names ca_bundle;  // CURL_CA_BUNDLE
    Names cert_dir;   // SSL_CERT_DIR
    Names cert_file;  // SSL_CERT_FILE
    bool answered;
};
void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.name; }

class TrustAnchors : public ::testing::TestWithParam<TrustCase> {
protected:
    static void SetUpTestSuite()
    {
        secure = std::make_unique<test::TrustedTlsServer>();
        secure->server().Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("User-agent: *\nDisallow: /private\n", "text/plain");
        });
        secure->start();
        folder = std::make_unique<test::TempDir>("pelmox-anchors-");
        const std::filesystem::path with = folder->path() / "with", without = folder->path() / "without";
        std::filesystem::create_directories(with);
        std::filesystem::create_directories(without);
        std::filesystem::copy_file(secure->authority_file(), with / "authority.pem");
        // The folder form wants each authority under its subject's hash.
        ASSERT_EQ(std::system(("openssl rehash " + with.string()).c_str()), 0);
        const test::TestCertificate other = test::make_certificate("another authority", test::CertificateRole::self_signed);
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(other_file().c_str(), "w"), &std::fclose);
        ASSERT_TRUE(file && PEM_write_X509(file.get(), other.certificate.get()) == 1);
    }
    static void TearDownTestSuite()
    {
        secure.reset();
        folder.reset();
    }

    static std::filesystem::path other_file() { return folder->path() / "other.pem"; }
    // The empty text counts as unset, so each case sets all three.
    static std::string value(Names names)
    {
        switch (names) {
        case Names::nothing: return {};
        case Names::the_authority: return secure->authority_file().string();
        case Names::another_authority: return other_file().string();
        case Names::a_folder_with_it: return (folder->path() / "with").string();
        case Names::a_folder_without_it: return (folder->path() / "without").string();
        }
        return {};
    }

    static inline std::unique_ptr<test::TrustedTlsServer> secure;
    static inline std::unique_ptr<test::TempDir> folder;
};

TEST_P(TrustAnchors, TheSiteAnswersOnlyWhenTheVariableThatCountsNamesItsAuthority)
{
    const TrustCase& c = GetParam();
    const test::ScopedEnv bundle("CURL_CA_BUNDLE", value(c.ca_bundle));
    const test::ScopedEnv dir("SSL_CERT_DIR", value(c.cert_dir));
    const test::ScopedEnv file("SSL_CERT_FILE", value(c.cert_file));

    EXPECT_EQ(probe_status(secure->base_url() + "/"), c.answered ? StatusValue{200} : kErr);
    // robots.txt comes through the same handles' settings.
    const auto fetched = fetch_text(secure->base_url() + "/", ProbeLimits{}, "", 4096);
    EXPECT_EQ(fetched.has_value(), c.answered);
    if (fetched) {
        EXPECT_EQ(fetched->status, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Environment, TrustAnchors,
    ::testing::Values(
        TrustCase{"NoneNamed", Names::nothing, Names::nothing, Names::nothing, false},
        TrustCase{"BundleNamesIt", Names::the_authority, Names::nothing, Names::nothing, true},
        TrustCase{"CertFileNamesIt", Names::nothing, Names::nothing, Names::the_authority, true},
        TrustCase{"CertDirHoldsIt", Names::nothing, Names::a_folder_with_it, Names::nothing, true},
        TrustCase{"BundleComesBeforeCertFile", Names::another_authority, Names::nothing, Names::the_authority,
                  false},
        TrustCase{"BundleComesBeforeCertDir", Names::the_authority, Names::a_folder_without_it, Names::nothing, true},
        TrustCase{"CertDirComesBeforeCertFile", Names::nothing, Names::a_folder_without_it, Names::the_authority,
                  false},
        TrustCase{"AnotherAuthorityIsNoPass", Names::another_authority, Names::nothing, Names::nothing, false}),
    [](const ::testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelmox
