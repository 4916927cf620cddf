/*
 * Turns the report-shaping fields of ScanOptions into lists of texts and back, through one table
 * that pairs each option's name with a function that reads the field and one that sets it.
 * kept_values() walks the table to collect what differs from the defaults, and first_difference()
 * walks it to compare kept values with a run's options. In the other direction adopt_kept_value()
 * calls an entry's adopt, where a text that does not fit the field ends in UnusableValue, rethrown
 * as an OptionsError that names the option.
 */
#include "types/kept_options.h"

#include <charconv>
#include <optional>
#include <type_traits>

namespace pelmox {
namespace {

// A kept value that its option cannot take; adopt_kept_value() names the option.
struct UnusableValue {};

[[noreturn]] void refuse() { throw UnusableValue{}; }

// A value as its texts, and back; each type of option field once.
KeptValue texts_of(bool value) { return {value ? "true" : "false"}; }
// An unset number gives no text at all, the same form as a default, so a set 0 ("0") stays
// distinct from no limit.
KeptValue texts_of(const std::optional<long long>& value)
{
    return value ? KeptValue{std::to_string(*value)} : KeptValue{};
}
KeptValue texts_of(const std::optional<std::string>& value) { return value ? KeptValue{*value} : KeptValue{}; }
KeptValue texts_of(const std::vector<std::string>& value) { return value; }

// Each read_texts() refuses before it assigns, so a refused value leaves the field as it was.
void read_texts(const KeptValue& texts, bool& value)
{
    if (texts.size() != 1 || (texts[0] != "true" && texts[0] != "false")) refuse();
    value = texts[0] == "true";
}
void read_texts(const KeptValue& texts, std::optional<long long>& value)
{
    if (texts.size() != 1) refuse();
    long long number = 0;
    const std::string& text = texts[0];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be the number: "50x" parses as 50 but stops before the end, and an empty
    // or out-of-range text sets the error; all are refused.
    if (error != std::errc() || end != text.data() + text.size()) refuse();
    value = number;
}
void read_texts(const KeptValue& texts, std::optional<std::string>& value)
{
    if (texts.size() != 1) refuse();
    value = texts[0];
}
void read_texts(const KeptValue& texts, std::vector<std::string>& value) { value = texts; }

// The option kept in the field `Member` of ScanOptions, under its flag's name.
template <auto Member>
struct Field {
    static KeptValue value(const ScanOptions& options)
    {
        static const ScanOptions defaults{};
        if (options.*Member == defaults.*Member) return {};
        return texts_of(options.*Member);
    }
};

// The member is a template argument, not a captured variable, because a KeptOption holds plain
// function pointers and only a captureless lambda converts to one.
template <auto Member>
KeptOption kept(const char* name)
{
    return {name, {name}, &Field<Member>::value, [](ScanOptions& options, const KeptValue& value) {
                if (value.empty()) options.*Member = ScanOptions{}.*Member;
                else read_texts(value, options.*Member);
            }};
}

// robots.txt is read with --robots or with --polite, whose pace is not kept.
KeptValue robots_value(const ScanOptions& options)
{
    // Both flags give the same "true", so a scan begun with --polite and resumed with --robots
    // shows no difference here.
    return options.robots || options.polite ? KeptValue{"true"} : KeptValue{};
}

void adopt_robots(ScanOptions& options, const KeptValue& value)
{
    bool robots = false;
    if (!value.empty()) read_texts(value, robots);
    options.robots = robots;
}

}  // namespace

const std::vector<KeptOption>& kept_options()
{
    // Built once, on the first call, and never changed, so the pointer first_difference() returns
    // into it stays valid.
    static const std::vector<KeptOption> options{
        kept<&ScanOptions::found_on>("found-on"),
        kept<&ScanOptions::check_external>("check-external"),
        kept<&ScanOptions::check_resources>("check-resources"),
        kept<&ScanOptions::summary>("summary"),
        kept<&ScanOptions::check_anchors>("check-anchors"),
        kept<&ScanOptions::detect_soft_404>("detect-soft-404"),
        {"robots", {"robots", "polite"}, &robots_value, &adopt_robots},
        kept<&ScanOptions::max_urls>("max-urls"),
        kept<&ScanOptions::max_depth>("max-depth"),
        kept<&ScanOptions::include>("include"),
        kept<&ScanOptions::exclude>("exclude"),
        kept<&ScanOptions::user_agent>("user-agent"),
    };
    return options;
}

KeptOptions kept_values(const ScanOptions& options)
{
    KeptOptions kept;
    for (const KeptOption& option : kept_options()) {
        KeptValue value = option.value(options);
        if (!value.empty()) kept.emplace(option.name, std::move(value));
    }
    return kept;
}

// The result refers into `kept` or to a static empty value, so `kept` must outlive its use.
const KeptValue& kept_value(const KeptOptions& kept, const KeptOption& option)
{
    static const KeptValue none;
    const auto found = kept.find(option.name);
    return found == kept.end() ? none : found->second;
}

const KeptOption* first_difference(const KeptOptions& kept, const ScanOptions& options)
{
    // Table order decides which difference is reported when there are several; names in `kept`
    // that the table lacks are not looked at.
    for (const KeptOption& option : kept_options())
        if (option.value(options) != kept_value(kept, option)) return &option;
    return nullptr;
}

void adopt_kept_value(const KeptOption& option, ScanOptions& options, const KeptValue& value)
{
    try {
        option.adopt(options, value);
    } catch (const UnusableValue&) {
        std::string texts;
        for (const std::string& text : value) texts += (texts.empty() ? "" : ", ") + text;
        throw OptionsError("the journal keeps a value of --" + std::string(option.name) +
                           " that cannot be used: " + texts);
    }
}

std::string kept_text(const KeptOption& option, const KeptValue& value)
{
    std::string flags;  // "--robots or --polite"
    for (const char* name : option.flags) flags += (flags.empty() ? "--" : " or --") + std::string(name);
    const std::string flag = std::string("--") + option.name;
    if (value.empty()) return "without " + flags;
    if (value.size() == 1 && value[0] == "true") return "with " + flags;
    std::string text = "with";
    // A list repeats the flag for each item: "exclude" with /a and /b gives "with --exclude '/a'
    // --exclude '/b'".
    for (const std::string& item : value) text += " " + flag + " '" + item + "'";
    return text;
}

}  // namespace pelmox
