#pragma once
// What the text reports (JSON, JUnit) say of the scan beside its findings.

#include <string>
#include <variant>
#include <vector>

namespace pelmox {

// One option that shaped the scan: its flag's long name without the dashes
// ("check-external"), and its value as given (a secret one masked).
struct ReportOption {
    using Value = std::variant<bool, long long, double, std::string, std::vector<std::string>>;
    std::string name;
    Value value;
};

struct ReportHeader {
    std::string generator;  // the program and its version, "pelmox-scan 1.0"
    std::vector<ReportOption> options{};
};

}  // namespace pelmox
