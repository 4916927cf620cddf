#pragma once
// Owners for libcurl's C handles. Internal to the crawl library: curl.h stays out of
// its public headers.

#include <curl/curl.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace pelmox::curl {

// libcurl's global state, set up once per process before the first handle.
inline void ensure_global_init()
{
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK) throw std::runtime_error(curl_easy_strerror(init));
}

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// A new easy handle; throws when libcurl cannot make one.
[[nodiscard]] inline Easy make_easy()
{
    ensure_global_init();
    Easy handle(curl_easy_init());
    if (!handle) throw std::runtime_error("curl_easy_init failed");
    return handle;
}

// A header list, appended to in order and freed once.
class HeaderList {
public:
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(list_); }

    void append(const std::string& header)
    {
        curl_slist* grown = curl_slist_append(list_, header.c_str());
        if (!grown) throw std::runtime_error("curl_slist_append failed");
        list_ = grown;
    }
    [[nodiscard]] curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

}  // namespace pelmox::curl
