#pragma once
// Flags whose values hold secrets (a password in an endpoint's address, a header's
// value, a cookie file): --print-config and the reports show such a value masked, so that
// a printed config or a report passed around gives nothing away.
//
// The mark travels with the option itself, as a validator that passes every value and is
// found by its name, so that a flag added anywhere is marked where it is added:
//     mark_secret(app.add_option("--header", ...), SecretPart::header_value);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CLI {
class Option;
}

namespace pelmox {

// Which part of a value is the secret.
enum class SecretPart : std::uint8_t {
    whole_value,    // all of it
    url_user_info,  // the user information of a URL, "http://user:password@host/"
    header_value,   // what follows the name of "Name: value"; "@FILE" is shown as it is
};

// Marks `option` as holding a secret; returns it, for chaining.
CLI::Option* mark_secret(CLI::Option* option, SecretPart part = SecretPart::whole_value);

// The part of `option`'s values that is secret; nothing for an option not marked.
[[nodiscard]] std::optional<SecretPart> secret_part(CLI::Option& option);

// `value` with its secret part replaced by "***"; an empty value stays empty.
[[nodiscard]] std::string masked(std::string_view value, SecretPart part);

}  // namespace pelmox
