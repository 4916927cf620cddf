#include <gumbo.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "url_rules.h"

namespace pelmox {
namespace {

struct GumboOutputDeleter {
    void operator()(GumboOutput* output) const noexcept { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};
using GumboDocument = std::unique_ptr<GumboOutput, GumboOutputDeleter>;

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

// The first plain (unprefixed) attribute of that name; "xlink:href" and the like do not count.
const GumboAttribute* plain_attribute(const GumboElement& element, const char* name)
{
    for (unsigned int i = 0; i < element.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        if (attribute->attr_namespace == GUMBO_ATTR_NAMESPACE_NONE && std::strcmp(attribute->name, name) == 0)
            return attribute;
    }
    return nullptr;
}

// Elements the parser made again from an earlier start tag; that tag is harvested once.
constexpr unsigned int kCopiesOfAStartTag =
    GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT | GUMBO_INSERTION_ADOPTION_AGENCY_CLONED;

}  // namespace

std::vector<std::string> harvest_links(std::string_view html)
{
    GumboDocument document(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()));
    if (!document || !document->document)
        throw HarvestError("the HTML parser could not build a document from the page source");

    // Values with the offset of their start tag: the tree can differ from the source order
    // where the parser repaired the markup (a link fostered out of a table, say).
    std::vector<std::pair<unsigned int, const char*>> found;
    // Depth first in source order, without recursion: pages can nest very deeply.
    std::vector<const GumboNode*> pending{document->document};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement& element = node->v.element;
            const char* name = link_attribute(element.tag);
            if (name && !(node->parse_flags & kCopiesOfAStartTag)) {
                const GumboAttribute* attribute = plain_attribute(element, name);
                if (attribute && attribute->value[0] != '\0')
                    found.emplace_back(element.start_pos.offset, attribute->value);
            }
            children = &element.children;
        }
        if (!children) continue;
        for (unsigned int i = children->length; i-- > 0;)
            pending.push_back(static_cast<const GumboNode*>(children->data[i]));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> links;
    links.reserve(found.size());
    for (const auto& [offset, value] : found) links.emplace_back(value);
    return links;
}

}  // namespace pelmox
