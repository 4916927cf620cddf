#pragma once
// The options that shape a scan's report, as its journal keeps them, so that a resumed
// scan goes on as it was begun: which URLs it visits (the scope, robots.txt and the user
// agent, which picks robots.txt's group), what it checks and which sheets it adds. An
// option that only paces the scan (--delay, --honor-retry-after, --browsers, the WebDriver
// endpoint and its wait) is not kept and may change from one run to the next; nor is
// anything that could hold a secret.
//
// A new option that shapes the report is kept by one line in kept_options.cpp:
//     kept<&ScanOptions::check_anchors>("check-anchors"),

#include <map>
#include <string>
#include <vector>

#include "types/scan_options.h"

namespace pelmox {

// One option's value as kept: its texts, in order (a list gives one text each); none
// when the option is at its default, so that an option the journal does not name, such
// as one added to the scanner after the journal was begun, was at its default.
using KeptValue = std::vector<std::string>;
// The options of one scan that are not at their defaults, by name.
using KeptOptions = std::map<std::string, KeptValue>;

struct KeptOption {
    // As the journal names it: the long name of its flag.
    const char* name;
    // The flags that set it, without dashes: its own, and for robots.txt also "polite".
    std::vector<const char*> flags;
    // Its value in `options`; none at the default.
    KeptValue (*value)(const ScanOptions& options);
    // Sets it in `options` from a kept value (none: the default); adopt_kept_value()
    // calls it.
    void (*adopt)(ScanOptions& options, const KeptValue& value);
};

// Every kept option, in the order the flags' help lists them.
[[nodiscard]] const std::vector<KeptOption>& kept_options();

// The kept options of `options` that are not at their defaults.
[[nodiscard]] KeptOptions kept_values(const ScanOptions& options);

// The value that `kept` holds for `option`: none when it does not name it.
[[nodiscard]] const KeptValue& kept_value(const KeptOptions& kept, const KeptOption& option);

// The first kept option whose value in `options` is not the one in `kept`; null when
// they all agree.
[[nodiscard]] const KeptOption* first_difference(const KeptOptions& kept, const ScanOptions& options);

// Sets `option` in `options` from `value`. Throws OptionsError, naming the option, for
// texts it cannot take (a damaged journal).
void adopt_kept_value(const KeptOption& option, ScanOptions& options, const KeptValue& value);

// How a scan with that value of `option` was begun, for messages: "with --max-urls 50",
// "with --exclude '/a' --exclude '/b'", "without --found-on".
[[nodiscard]] std::string kept_text(const KeptOption& option, const KeptValue& value);

}  // namespace pelmox
