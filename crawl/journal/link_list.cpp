/*
 * Packs links into one byte string, a varint head before each URL, and unpacks them in the same
 * order.
 */
#include "journal/link_list.h"

#include <cstdint>

namespace pelmox {

void LinkListWriter::add(std::string_view url, bool booked)
{
    // A 70-byte URL that was booked gives 141, written as 0x8D 0x01, the low seven bits first.
    std::uint64_t head = (static_cast<std::uint64_t>(url.size()) << 1) | (booked ? 1 : 0);
    while (head >= 0x80) {
        bytes_.push_back(static_cast<char>((head & 0x7F) | 0x80));
        head >>= 7;
    }
    bytes_.push_back(static_cast<char>(head));
    bytes_.append(url);
}

bool LinkListReader::next(PackedLink& link)
{
    if (rest_.empty()) return false;
    std::uint64_t head = 0;
    std::size_t at = 0;
    for (int shift = 0;; shift += 7) {
        if (at == rest_.size() || shift > 56) throw LinkListError();
        const auto byte = static_cast<unsigned char>(rest_[at++]);
        head |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) break;
    }
    const std::uint64_t size = head >> 1;
    if (size > rest_.size() - at) throw LinkListError();
    // A view into the caller's bytes, which must outlive the link.
    link.url = rest_.substr(at, static_cast<std::size_t>(size));
    link.booked = (head & 1) != 0;
    rest_.remove_prefix(at + static_cast<std::size_t>(size));
    return true;
}

}  // namespace pelmox
