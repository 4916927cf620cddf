#include "url_rules.h"

namespace pelmox {

std::vector<std::string> harvest_links(std::string_view)
{
    throw HarvestError("harvest_links: not built yet");
}

}  // namespace pelmox
