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

struct MultiDeleter {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
using Multi = std::unique_ptr<CURLM, MultiDeleter>;

// A new multi handle; throws when libcurl cannot make one.
[[nodiscard]] inline Multi make_multi()
{
    ensure_global_init();
    Multi handle(curl_multi_init());
    if (!handle) throw std::runtime_error("curl_multi_init failed");
    return handle;
}

// An easy handle's membership of a multi handle, for as long as this object lives.
class MultiMember {
public:
    MultiMember(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy)
    {
        const CURLMcode code = curl_multi_add_handle(multi_, easy_);
        if (code != CURLM_OK) throw std::runtime_error(curl_multi_strerror(code));
    }
    MultiMember(const MultiMember&) = delete;
    MultiMember& operator=(const MultiMember&) = delete;
    ~MultiMember() { curl_multi_remove_handle(multi_, easy_); }

private:
    CURLM* multi_;
    CURL* easy_;
};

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
