/*
 * Chooses certificate authorities by looking variables up through a function it is given, which
 * set_trust_anchors fills with std::getenv before handing the chosen file or folder to libcurl.
 */
#include "probe/trust_anchors.h"

#include <cstdlib>
#include <stdexcept>

namespace pelmox {
namespace {

void set_text(CURL* handle, CURLoption option, const std::string& value)
{
    // Skipping the call leaves libcurl's default in place, which an empty path would replace.
    if (value.empty()) return;
    // libcurl keeps a copy of the text.
    const CURLcode code = curl_easy_setopt(handle, option, value.c_str());
    if (code != CURLE_OK) throw std::runtime_error(curl_easy_strerror(code));
}

}  // namespace

TrustAnchors trust_anchors_from(const std::function<const char*(const char*)>& variable)
{
    const auto value = [&](const char* name) -> std::string {
        const char* text = variable(name);
        // Building a std::string from null is undefined, so an unset variable becomes the empty
        // text here.
        return text != nullptr ? std::string(text) : std::string();
    };
    TrustAnchors anchors;
    anchors.ca_file = value("CURL_CA_BUNDLE");
    if (!anchors.ca_file.empty()) return anchors;
    anchors.ca_folder = value("SSL_CERT_DIR");
    if (anchors.ca_folder.empty()) anchors.ca_file = value("SSL_CERT_FILE");
    return anchors;
}

void set_trust_anchors(CURL* handle)
{
    const TrustAnchors anchors = trust_anchors_from([](const char* name) { return std::getenv(name); });
    set_text(handle, CURLOPT_CAINFO, anchors.ca_file);
    set_text(handle, CURLOPT_CAPATH, anchors.ca_folder);
}

}  // namespace pelmox
