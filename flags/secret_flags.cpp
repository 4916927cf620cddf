#include "flags/secret_flags.h"

#include <CLI/CLI.hpp>

#include <array>

namespace pelmox {
namespace {

constexpr std::string_view kMask = "***";

// The validators' names, one per part, in the order of SecretPart.
constexpr std::array<const char*, 3> kMarkNames{"secret:whole-value", "secret:url-user-info",
                                                "secret:header-value"};

[[nodiscard]] std::string masked_user_info(std::string_view url)
{
    const std::size_t scheme_end = url.find("://");
    const std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    const std::size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
    const std::size_t at = url.substr(0, authority_end).rfind('@');
    if (at == std::string_view::npos || at < authority) return std::string(url);
    return std::string(url.substr(0, authority)).append(kMask).append(url.substr(at));
}

}  // namespace

CLI::Option* mark_secret(CLI::Option* option, SecretPart part)
{
    // An empty description keeps the mark out of --help.
    option->check(CLI::Validator([](std::string&) { return std::string(); }, "",
                                 kMarkNames.at(static_cast<std::size_t>(part))));
    return option;
}

std::optional<SecretPart> secret_part(CLI::Option& option)
{
    for (std::size_t i = 0; i < kMarkNames.size(); ++i) {
        try {
            (void)option.get_validator(kMarkNames[i]);
            return static_cast<SecretPart>(i);
        } catch (const CLI::OptionNotFound&) {
        }
    }
    return std::nullopt;
}

std::string masked(std::string_view value, SecretPart part)
{
    if (value.empty()) return {};
    switch (part) {
    case SecretPart::whole_value: return std::string(kMask);
    case SecretPart::url_user_info: return masked_user_info(value);
    case SecretPart::header_value: {
        // "@FILE" names where the headers are, which is no secret.
        if (value.starts_with('@')) return std::string(value);
        const std::size_t colon = value.find(':');
        if (colon == std::string_view::npos) return std::string(kMask);
        return std::string(value.substr(0, colon + 1)).append(" ").append(kMask);
    }
    }
    return std::string(kMask);
}

}  // namespace pelmox
