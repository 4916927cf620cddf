#pragma once
// The certificate authorities that a user names through the environment, for the
// requests that libcurl sends. libcurl itself reads no variable: the curl tool reads
// these and hands them to libcurl, and the probe does as the tool does, so that a site
// behind a company's own authority can be checked as `curl` checks it. Verification
// stays on whatever they say. Internal to the crawl library: curl.h stays out of its
// public headers.

#include <curl/curl.h>

#include <functional>
#include <string>

namespace pelmox {

// A file of authorities (CURLOPT_CAINFO) and a folder of them (CURLOPT_CAPATH); empty:
// libcurl's own default.
struct TrustAnchors {
    std::string ca_file;
    std::string ca_folder;
};

// As the curl tool reads them: CURL_CA_BUNDLE names the file; without it, SSL_CERT_DIR
// names the folder, and without that, SSL_CERT_FILE the file. A variable set to the
// empty text counts as not set. `variable` gives a variable's value, null when unset.
[[nodiscard]] TrustAnchors trust_anchors_from(const std::function<const char*(const char*)>& variable);

// Gives the handle the authorities that the process's environment names, read afresh
// (nothing of them is kept); none when it names none. Throws std::runtime_error with
// libcurl's text (never the variable's) when libcurl refuses them.
void set_trust_anchors(CURL* handle);

}  // namespace pelmox
