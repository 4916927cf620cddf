# Writes the packed extension (ZIP) as a byte array into a C++ source (OUT), so that the
# program carries it and needs no file beside it. Run by crawl/CMakeLists.txt.
file(READ "${ZIP}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUT}" "// Generated from crawl/browser/site_access_extension by embed.cmake; do not edit.
#include <cstddef>

namespace pelmox {

extern const unsigned char kSiteAccessExtensionZip[] = {
    ${bytes}
};
extern const std::size_t kSiteAccessExtensionZipSize = ${size};

}  // namespace pelmox
")
