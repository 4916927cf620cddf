#pragma once
// The links that one visited URL added, packed into one byte string for the journal:
// per link, one varint of its length times two plus one when the frontier took it, then
// its bytes. One value per visit keeps the journal to a row per URL, however many links.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace pelmox {

struct PackedLink {
    std::string_view url;
    bool booked = false;  // the frontier took it
};

class LinkListWriter {
public:
    void add(std::string_view url, bool booked = false);
    void clear() { bytes_.clear(); }
    [[nodiscard]] std::string_view bytes() const { return bytes_; }

private:
    std::string bytes_;  // kept from visit to visit, so that its room is reused
};

class LinkListReader {
public:
    explicit LinkListReader(std::string_view bytes) : rest_(bytes) {}
    // The next link into `link`, or false at the end. Throws LinkListError when the bytes
    // end inside a link.
    [[nodiscard]] bool next(PackedLink& link);

private:
    std::string_view rest_;
};

// The packed bytes are not a link list.
class LinkListError : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "a list of links is cut short"; }
};

}  // namespace pelmox
