#pragma once
// The options of a scan as the JSON and JUnit reports list them.

#include <vector>

#include "report/report_header.h"

namespace CLI {
class App;
}

namespace pelmox {

// Each flag of `app` that was given (on the command line, in the environment or in a
// config file), with its value typed as the flag takes it and any secret masked.
[[nodiscard]] std::vector<ReportOption> report_options(CLI::App& app);

}  // namespace pelmox
