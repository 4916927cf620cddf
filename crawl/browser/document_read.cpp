#include "browser/document_read.h"

#include "base/page_limits.h"
#include "webdriver/webdriver_client.h"
#include "webdriver/webdriver_error.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace pelmox {
namespace {

using Json = nlohmann::json;

// The bytes of a base64 text (the standard alphabet, padding optional); nothing when the
// text is not base64.
bool decode_base64(std::string_view text, std::string& bytes)
{
    static const std::array<std::int8_t, 256> values = [] {
        std::array<std::int8_t, 256> table{};
        table.fill(-1);
        const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
        return table;
    }();
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    if (text.size() % 4 == 1) return false;
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        const std::int8_t value = values[static_cast<unsigned char>(c)];
        if (value < 0) return false;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    return true;
}

std::string decode_packed(std::string_view base64)
{
    std::string packed;
    if (!decode_base64(base64, packed)) throw WebDriverError("the browser's packed page source is not base64");
    return packed;
}

// One inflate stream, ended with its owner.
class Inflater {
public:
    Inflater()
    {
        if (inflateInit(&stream_) != Z_OK) throw WebDriverError("zlib could not start to unpack the page source");
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() { inflateEnd(&stream_); }

    // The text, up to the bound on a page's source: whatever the page made of its own
    // packing (a deflate bomb unpacks to gigabytes), no more is unpacked or allocated.
    std::string inflate_all(const std::string& packed)
    {
        // One byte past the bound tells a text that reaches it from one beyond it.
        constexpr std::size_t kRoom = kMostPageSourceBytes + 1;
        std::string text;
        // The browser's deflate of markup comes to a fifth or less of the text.
        text.resize(std::min(packed.size() * 6 + 4096, kRoom));
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        stream_.avail_in = static_cast<uInt>(packed.size());
        for (;;) {
            if (stream_.total_out == text.size()) {
                if (text.size() == kRoom)
                    throw WebDriverError(std::string("the browser's packed page source unpacks to ") +
                                         kPageSourceBoundText);
                text.resize(std::min(text.size() * 2, kRoom));
            }
            stream_.next_out = reinterpret_cast<Bytef*>(text.data() + stream_.total_out);
            stream_.avail_out = static_cast<uInt>(text.size() - stream_.total_out);
            const int status = inflate(&stream_, Z_NO_FLUSH);
            if (status == Z_STREAM_END) break;
            if (status != Z_OK)
                throw WebDriverError(std::string("the browser's packed page source did not unpack: ") +
                                     (stream_.msg != nullptr ? stream_.msg : "the data ended early"));
        }
        if (stream_.avail_in != 0) throw WebDriverError("the browser's packed page source has data past its end");
        if (stream_.total_out > kMostPageSourceBytes)
            throw WebDriverError(std::string("the browser's packed page source unpacks to ") + kPageSourceBoundText);
        text.resize(stream_.total_out);
        return text;
    }

private:
    z_stream stream_{};
};

// The read's answer: four elements, or five when the source came packed.
DocumentRead answer_of(Json& value)
{
    const bool packed = value.is_array() && value.size() == 5 && value[4].is_string();
    if (!value.is_array() || (value.size() != 4 && !packed) || !value[0].is_boolean() || !value[1].is_string() ||
        !value[2].is_string() || !value[3].is_string())
        throw WebDriverError("the browser gave an unexpected answer about its document");
    // Moved out: the source can be megabytes.
    auto text = [&value](std::size_t i) { return std::move(value[i].get_ref<std::string&>()); };
    DocumentRead read{value[0].get<bool>(), text(1), text(2), text(3)};
    if (packed) {
        std::string packed_bytes = decode_packed(value[4].get_ref<const std::string&>());
        value = Json();  // its base64 is not held while the text unpacks
        read.source = Inflater().inflate_all(packed_bytes);
    }
    return read;
}

}  // namespace

std::string unpack_source(std::string_view base64) { return Inflater().inflate_all(decode_packed(base64)); }

DocumentRead read_document(WebDriverClient& client, ReadCommand& command)
{
    if (command == ReadCommand::runtime_evaluate) {
        try {
            Json value = client.evaluate_in_page(kQuickReadExpression);
            if (!value.is_null()) return answer_of(value);
        } catch (const WebDriverCommandError& error) {
            if (error.error() == "unexpected alert open") throw;
            if (error.error() == "unknown command") command = ReadCommand::execute_script;
        }
    }
    Json value = client.execute_script(kReadDocumentScript);
    return answer_of(value);
}

}  // namespace pelmox
