// The harvest of link values from a page source, with gumbo as the lenient HTML parser.
//
// Gumbo is used with four guards, each for a failure measured on gumbo 0.10.1:
// - its error list is switched off (max_errors 0): every parse error records a copy of the
//   stack of open elements, so 20,000 unclosed <div> took 3 GB and 400,000 <span> ran out
//   of 24 GB;
// - its memory is taken through our own allocator, which links every block, and the whole
//   parse is freed by walking that list: gumbo_destroy_output frees the tree recursively
//   and overflows the stack at about 260,000 levels of nesting (a 1.6 MB page);
// - the parse holds at most kMostParseBytes (link_harvest.h), counted by the allocator: a
//   64 MiB page of short links took 3 GB;
// - the parse runs under a budget of CPU time that grows with the page: some ill-formed
//   markup costs gumbo time quadratic in its size (10,000 nested <div> took 0.1 s, 100,000
//   took 30 s; so do thousands of distinct unclosed <b id=...>, misnested formatting
//   elements and tags with thousands of attributes). Past the budget the allocator leaves
//   the parse with longjmp, gumbo's memory is freed from the list, and HarvestError says
//   that the parser gave up. Gumbo keeps no global state, so nothing else is left behind.
//
// Gumbo parses the content of a select by the older rule that drops every element but
// options and scripts; current browsers keep any element there, and serialise it there.
// The markup inside each select is therefore parsed a second time as a fragment of a
// body, and what that finds joins the links at the offsets of its start tags.

#include <gumbo.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "url/link_harvest.h"

namespace pelmox {
namespace {

constexpr std::size_t kMaxPageBytes = 0x7FFFFFFF;  // gumbo counts offsets in 32 bits
constexpr std::int64_t kBudgetBaseNs = 2'000'000'000;       // 2 s of CPU time per page,
constexpr std::int64_t kBudgetNsPerByte = 1'000;            // plus 1 s per MB (gumbo needs ~0.05)
constexpr unsigned kAllocationsPerClockRead = 128;

std::int64_t thread_cpu_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Every block gumbo holds, linked through a header in front of it, so that a parse can be
// freed at once and without recursion, finished or abandoned.
struct alignas(std::max_align_t) BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
};

enum class GiveUp { none, too_slow, too_large, out_of_memory };

// The state of one parse, handed to gumbo's allocator callbacks as their userdata.
struct ParseState {
    BlockHeader blocks{&blocks, &blocks};
    std::jmp_buf escape{};
    std::int64_t deadline_ns = 0;
    unsigned until_clock_read = kAllocationsPerClockRead;
    std::size_t* held_bytes = nullptr;  // by every parse of the page, as malloc counts them
    std::size_t most_bytes = 0;
    GiveUp give_up = GiveUp::none;

    ParseState() = default;
    ParseState(const ParseState&) = delete;
    ParseState& operator=(const ParseState&) = delete;
    ~ParseState()
    {
        for (BlockHeader* block = blocks.next; block != &blocks;) {
            BlockHeader* next = block->next;
            if (held_bytes != nullptr) *held_bytes -= malloc_usable_size(block);
            std::free(block);
            block = next;
        }
    }
};

// Gumbo's allocator. It may leave the parse with longjmp: it is called only from gumbo's C
// code, and no C++ object with a destructor lives between it and the setjmp below.
void* allocate_block(void* userdata, std::size_t size)
{
    auto* state = static_cast<ParseState*>(userdata);
    if (--state->until_clock_read == 0) {
        state->until_clock_read = kAllocationsPerClockRead;
        if (thread_cpu_ns() > state->deadline_ns) {
            state->give_up = GiveUp::too_slow;
            std::longjmp(state->escape, 1);
        }
    }
    if (*state->held_bytes >= state->most_bytes || size > state->most_bytes - *state->held_bytes) {
        state->give_up = GiveUp::too_large;
        std::longjmp(state->escape, 1);
    }
    auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (block == nullptr) {
        state->give_up = GiveUp::out_of_memory;
        std::longjmp(state->escape, 1);
    }
    *state->held_bytes += malloc_usable_size(block);
    block->prev = &state->blocks;
    block->next = state->blocks.next;
    state->blocks.next->prev = block;
    state->blocks.next = block;
    return block + 1;
}

void free_block(void* userdata, void* pointer)
{
    if (pointer == nullptr) return;
    BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
    block->prev->next = block->next;
    block->next->prev = block->prev;
    *static_cast<ParseState*>(userdata)->held_bytes -= malloc_usable_size(block);
    std::free(block);
}

// The CPU time and the memory that the parses of one page share.
struct ParseBudget {
    std::size_t page_bytes;
    std::int64_t budget_ns;
    std::int64_t deadline_ns;
    std::size_t most_bytes;
    std::size_t held_bytes = 0;

    ParseBudget(std::size_t bytes, std::size_t most_parse_bytes)
        : page_bytes(bytes),
          budget_ns(kBudgetBaseNs + kBudgetNsPerByte * static_cast<std::int64_t>(bytes)),
          deadline_ns(thread_cpu_ns() + budget_ns),
          most_bytes(most_parse_bytes)
    {
    }
};

// Runs gumbo; null when the allocator gave up. Only trivially destructible objects live in
// this frame, as setjmp requires.
GumboOutput* run_gumbo(ParseState& state, const GumboOptions& options, const char* data, std::size_t size)
{
    if (setjmp(state.escape) != 0) return nullptr;
    return gumbo_parse_with_options(&options, data, size);
}

// A parsed page, or a fragment of it parsed as the content of `fragment_context`: owns
// every block of the parse and frees them together.
class ParsedPage {
public:
    ParsedPage(std::string_view html, ParseBudget& budget, GumboTag fragment_context = GUMBO_TAG_LAST)
    {
        if (html.size() > kMaxPageBytes)
            throw HarvestError("the HTML parser gave up: the page source is too large (" +
                               std::to_string(html.size()) + " bytes, at most " +
                               std::to_string(kMaxPageBytes) + ")");
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = allocate_block;
        options.deallocator = free_block;
        options.userdata = &state_;
        options.max_errors = 0;
        options.stop_on_first_error = false;
        options.fragment_context = fragment_context;
        state_.deadline_ns = budget.deadline_ns;
        state_.held_bytes = &budget.held_bytes;
        state_.most_bytes = budget.most_bytes;
        output_ = run_gumbo(state_, options, html.empty() ? "" : html.data(), html.size());

        if (state_.give_up == GiveUp::too_slow)
            throw HarvestError("the HTML parser gave up: the page source (" + std::to_string(budget.page_bytes) +
                               " bytes) took more than " + std::to_string(budget.budget_ns / 1'000'000) +
                               " ms of CPU time to parse");
        if (state_.give_up == GiveUp::too_large)
            throw HarvestError("the HTML parser gave up: parsing the page source (" +
                               std::to_string(budget.page_bytes) + " bytes) took more than " +
                               std::to_string(budget.most_bytes >> 20) + " MiB of memory");
        if (state_.give_up == GiveUp::out_of_memory)
            throw HarvestError("the HTML parser gave up: out of memory while parsing the page source (" +
                               std::to_string(budget.page_bytes) + " bytes)");
        if (output_ == nullptr || output_->document == nullptr)
            throw HarvestError("the HTML parser gave up: it built no document from the page source");
    }

    [[nodiscard]] const GumboNode& document() const { return *output_->document; }

private:
    ParseState state_;
    GumboOutput* output_ = nullptr;
};

// The attribute that carries the link of a link-bearing element, or null for any other.
const char* link_attribute(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_LINK:
        return "href";
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_SCRIPT:
        return "src";
    default:
        return nullptr;
    }
}

// The first plain (unprefixed) attribute of that name: "xlink:href" and the like do not
// count, and of a repeated attribute the first counts, as in a browser (gumbo keeps it).
const GumboAttribute* plain_attribute(const GumboElement& element, const char* name)
{
    for (unsigned int i = 0; i < element.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        if (attribute->attr_namespace == GUMBO_ATTR_NAMESPACE_NONE && std::strcmp(attribute->name, name) == 0)
            return attribute;
    }
    return nullptr;
}

// A link value with the source offset of its start tag.
using FoundLink = std::pair<std::size_t, const char*>;

// What one walk of a parsed tree gathers: the links, the names and the text when asked
// for, and the HTML select elements written as start tags (for the second parse).
struct Gathered {
    std::vector<FoundLink>* links;
    std::vector<const GumboElement*>* selects = nullptr;
    std::vector<std::string>* names = nullptr;
    std::string* title = nullptr;
    std::string* text = nullptr;
};

// Appends `piece` to `text` with its white space collapsed to one space between words,
// up to kMostPageTextBytes (cut at a character's start).
void append_words(std::string& text, std::string_view piece)
{
    for (const char c : piece) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        if (space) {
            if (!text.empty() && text.back() != ' ') text.push_back(' ');
            continue;
        }
        if (text.size() >= kMostPageTextBytes && (static_cast<unsigned char>(c) & 0xC0) != 0x80) return;
        text.push_back(c);
    }
}

// Elements whose content a reader does not see as the page's text.
bool hides_text(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TITLE:
        return true;
    default:
        return false;
    }
}

// Elements within a line of text: any other starts a new one, and its text is set apart
// from the text before it.
bool inline_element(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_ABBR:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BDI:
    case GUMBO_TAG_BDO:
    case GUMBO_TAG_CITE:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_DATA:
    case GUMBO_TAG_DFN:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_I:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_LABEL:
    case GUMBO_TAG_MARK:
    case GUMBO_TAG_Q:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_TIME:
    case GUMBO_TAG_U:
    case GUMBO_TAG_VAR:
        return true;
    default:
        return false;
    }
}

// A node to walk, and what its ancestors make of it.
struct Pending {
    const GumboNode* node;
    bool inert = false;   // inside a template's content or a noscript: not in the rendered document
    bool hidden = false;  // inside an element whose text is not the page's text
    bool in_title = false;
};

// Walks the tree under `root`, whose offsets count from `base`. Elements the parser made
// without a start tag of their own (copies of a formatting element it reopened or split,
// and implied elements) give no link: each start tag of the source is harvested once.
// Depth first, without recursion (pages can nest very deeply), through element children,
// template contents (GUMBO_NODE_TEMPLATE) and noscript content alike; names and text only
// from what the browser renders.
void collect(const GumboNode& root, std::size_t base, const Gathered& out)
{
    std::vector<Pending> pending{{&root}};
    while (!pending.empty()) {
        const Pending at = pending.back();
        const GumboNode* node = at.node;
        pending.pop_back();
        const GumboVector* children = nullptr;
        bool inert = at.inert, hidden = at.hidden, in_title = at.in_title;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement& element = node->v.element;
            const bool written = (node->parse_flags & GUMBO_INSERTION_BY_PARSER) == 0;
            const char* name = link_attribute(element.tag);
            if (name != nullptr && written) {
                const GumboAttribute* attribute = plain_attribute(element, name);
                if (attribute != nullptr && attribute->value[0] != '\0')
                    out.links->emplace_back(base + element.start_pos.offset, attribute->value);
            }
            if (out.selects != nullptr && written && element.tag == GUMBO_TAG_SELECT &&
                element.tag_namespace == GUMBO_NAMESPACE_HTML && element.original_tag.length > 0)
                out.selects->push_back(&element);
            if (out.names != nullptr && !inert) {
                if (const GumboAttribute* id = plain_attribute(element, "id"); id != nullptr && id->value[0] != '\0')
                    out.names->emplace_back(id->value);
                if (element.tag == GUMBO_TAG_A && element.tag_namespace == GUMBO_NAMESPACE_HTML) {
                    const GumboAttribute* anchor = plain_attribute(element, "name");
                    if (anchor != nullptr && anchor->value[0] != '\0') out.names->emplace_back(anchor->value);
                }
            }
            if (out.text != nullptr && !hidden && !inline_element(element.tag)) append_words(*out.text, " ");
            if (element.tag_namespace == GUMBO_NAMESPACE_HTML) {
                inert = inert || node->type == GUMBO_NODE_TEMPLATE || element.tag == GUMBO_TAG_NOSCRIPT;
                in_title = in_title || (element.tag == GUMBO_TAG_TITLE && !inert);
                hidden = hidden || hides_text(element.tag);
            }
            children = &element.children;
        } else if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
                   node->type == GUMBO_NODE_CDATA) {
            const std::string_view piece = node->v.text.text;
            if (out.title != nullptr && in_title) append_words(*out.title, piece);
            else if (out.text != nullptr && !hidden) append_words(*out.text, piece);
        }
        if (children == nullptr) continue;
        for (unsigned int i = children->length; i-- > 0;)
            pending.push_back({static_cast<const GumboNode*>(children->data[i]), inert, hidden, in_title});
    }
}

void trim_space(std::string& text)
{
    if (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
}

// The markup between a select's start tag and the point where the parser closed it:
// its end tag, the tag that ended it otherwise, or the end of the page.
std::string_view select_content(std::string_view html, const GumboElement& select)
{
    const std::size_t begin = select.start_pos.offset + select.original_tag.length;
    const std::size_t end = std::min<std::size_t>(select.end_pos.offset, html.size());
    return begin < end ? html.substr(begin, end - begin) : std::string_view();
}

}  // namespace

PageHarvest harvest_page(std::string_view html, HarvestWants wants, std::size_t most_parse_bytes)
{
    PageHarvest harvest;
    ParseBudget budget(html.size(), most_parse_bytes);
    const ParsedPage page(html, budget);
    std::vector<FoundLink> found;
    std::vector<const GumboElement*> selects;
    Gathered gathered{&found, &selects};
    if (wants.names) gathered.names = &harvest.names;
    if (wants.text) {
        gathered.title = &harvest.title;
        gathered.text = &harvest.text;
    }
    collect(page.document(), 0, gathered);

    // Each select's content again, as a body's. Its values are copied out (a deque keeps
    // them in place) so that each fragment's parse is freed at once. What the first parse
    // kept inside a select (a script, a template's content) is found twice, at the same
    // offset, and counted once; so are names. Its text is the first parse's already.
    std::deque<std::string> fragment_values;
    std::vector<FoundLink> in_fragment;
    for (const GumboElement* select : selects) {
        const std::string_view content = select_content(html, *select);
        if (content.empty()) continue;
        const auto base = static_cast<std::size_t>(content.data() - html.data());
        const ParsedPage fragment(content, budget, GUMBO_TAG_BODY);
        in_fragment.clear();
        collect(fragment.document(), base, {&in_fragment, nullptr, gathered.names});
        for (const auto& [offset, value] : in_fragment)
            found.emplace_back(offset, fragment_values.emplace_back(value).c_str());
    }

    // The order of the start tags in the source; the tree differs from it only where the
    // parser repaired the markup (a link fostered out of a table goes before the table).
    const auto by_offset = [](const FoundLink& a, const FoundLink& b) { return a.first < b.first; };
    if (!std::is_sorted(found.begin(), found.end(), by_offset))
        std::stable_sort(found.begin(), found.end(), by_offset);
    if (!fragment_values.empty()) {
        const auto same_tag = [](const FoundLink& a, const FoundLink& b) { return a.first == b.first; };
        found.erase(std::unique(found.begin(), found.end(), same_tag), found.end());
    }

    harvest.links.reserve(found.size());
    for (const auto& entry : found) harvest.links.emplace_back(entry.second);
    if (wants.names) {
        std::sort(harvest.names.begin(), harvest.names.end());
        harvest.names.erase(std::unique(harvest.names.begin(), harvest.names.end()), harvest.names.end());
    }
    trim_space(harvest.title);
    trim_space(harvest.text);
    return harvest;
}

std::vector<std::string> harvest_links(std::string_view html, std::size_t most_parse_bytes)
{
    return harvest_page(html, {}, most_parse_bytes).links;
}

}  // namespace pelmox
