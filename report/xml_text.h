#pragma once
// Texts made fit for an XML 1.0 document: escaped, and valid where the input is not.

#include <string>
#include <string_view>

namespace pelmox {

// Appends `raw` to `out` as the text of an element: "&" and "<" and ">" escaped; invalid
// UTF-8 and the characters XML 1.0 cannot carry at all (C0 controls but tab, newline and
// carriage return; U+FFFE, U+FFFF) become U+FFFD.
void append_xml_content(std::string& out, std::string_view raw);

// The same for an attribute's value in double quotes: quotes escaped too, and tab,
// newline and carriage return as character references, which a parser keeps.
void append_xml_attribute(std::string& out, std::string_view raw);

}  // namespace pelmox
