// The scan's external links checked: each http(s) one probed once, as the walk goes and
// after it, every status logged, kept in the journal and given to the report.

#include <algorithm>
#include <utility>

#include "broken_url.h"
#include "external_probes.h"
#include "polite_rules.h"
#include "scan_engine.h"
#include "scan_journal.h"
#include "status_probe.h"

namespace pelmox {

void ScanEngine::start_external_probes(std::optional<ExternalProbes>& probes)
{
    ExternalProbes::Probe probe = [agent = options_.user_agent.value_or("")](std::string_view url) {
        return probe_reply(url, agent).status;
    };
    ExternalProbes::Found found = [this](std::size_t position, std::string_view url, const StatusValue& status) {
        external_probed(position, url, status);
    };
    // The pause between the walk's URLs is the least a host waits between two probes too.
    probes.emplace(external, std::max(polite_limits_.external_host_gap, chosen_pause(options_)),
                   std::move(probe), std::move(found), pause_, stop_flag);
    // Those that a resumed scan found but did not probe.
    for (std::size_t position = 0; position < external.size(); ++position)
        if (position >= external_status.size() || !external_status[position]) probes->add(position);
}

void ScanEngine::external_probed(std::size_t position, std::string_view url, const StatusValue& status)
{
    if (external_status.size() <= position) external_status.resize(position + 1);
    external_status[position] = status;
    std::string line = "[EXT ";
    line.append(status_text(status)).append("] ").append(url);
    log(line);
    if (!journal_) return;
    try {
        journal_->append_external_probe(position, status);
    } catch (const JournalError& e) {
        // As when a visit cannot be kept: the scan stops here, with its report.
        fail_journal(e);
        stop_flag = true;
    }
}

void ScanEngine::add_external_statuses(ScanFindings& findings) const
{
    findings.external_checked = options_.check_external;
    if (!options_.check_external) return;
    findings.external_status = external_status;
    findings.external_status.resize(findings.external.size());
}

}  // namespace pelmox
