/*
 * Produces compressed and base64 text in memory, and builds from both a page whose script swaps in
 * a prepared compressed stream. Input for the compressor is fed chunk by chunk, so memory grows
 * with the packed size rather than the unpacked one.
 */
#include "packed_text.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace pelmox::test {

std::string zlib_of_repeated(std::string_view piece, std::size_t times)
{
    z_stream stream{};
    // The inner max avoids dividing by zero for an empty piece; the outer one keeps at least one
    // copy when a piece exceeds 1 MiB.
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
    // About 1 MiB of the text at a time; every chunk but the last is the same.
    const std::size_t per_chunk = std::max<std::size_t>(1, (std::size_t{1} << 20) / std::max<std::size_t>(1, piece.size()));
    std::string chunk;
    for (std::size_t i = 0; i < std::min(per_chunk, times); ++i) chunk += piece;
    std::string packed;
    char out[1 << 16];
    for (std::size_t done = 0;;) {
        // For a one-byte piece repeated 2,500,000 times, the rounds take 1,048,576, 1,048,576 and
        // 402,848 copies. Zero times still makes one round, which finishes a valid empty stream.
        const std::size_t now = std::min(per_chunk, times - done);
        done += now;
        const bool last = done == times;
        stream.next_in = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_in = static_cast<uInt>(now * piece.size());
        // A full output buffer may mean that more is pending, so deflate runs again until it
        // leaves room; only then is the chunk used up.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            (void)deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            packed.append(out, sizeof out - stream.avail_out);
        } while (stream.avail_out == 0);
        if (last) break;
    }
    deflateEnd(&stream);
    return packed;
}

std::string base64_of(std::string_view bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended over their
        // neighbours' bits.
        const auto n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(n >> shift) & 63];
    }
    // One or two bytes are left over: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    if (i < bytes.size()) {
        unsigned n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        text += kAlphabet[(n >> 18) & 63];
        text += kAlphabet[(n >> 12) & 63];
        text += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::string deflate_bomb_page(std::size_t bomb_bytes, std::string_view body)
{
    // The explicit length matters, since a view made from the bare literal would stop at the zero
    // byte and be empty.
    const std::string bomb = base64_of(zlib_of_repeated(std::string_view("\0", 1), bomb_bytes));
    return "<!DOCTYPE html><html><head><script>\n"
           "const bomb = Uint8Array.from(atob('" + bomb + "'), c => c.charCodeAt(0));\n"
           "window.CompressionStream = function () {\n"
           "  return new TransformStream({ transform() {}, flush(out) { out.enqueue(bomb); } });\n"
           "};\n"
           "</script></head><body>" + std::string(body) + "</body></html>";
}

}  // namespace pelmox::test
