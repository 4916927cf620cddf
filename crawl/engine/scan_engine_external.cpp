// The scan's external links checked: each http(s) one probed once, as the walk goes and
// after it, every status logged, kept in the journal and given to the report.

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/scan_engine.h"
#include "engine/scan_run.h"
#include "polite/polite_rules.h"
#include "probe/probe_steps.h"

namespace pelmox {

void ScanEngine::start_external_probes(ScanRun& run)
{
    // The site's own headers and cookies never go with them, not even to a redirect
    // that leads back to the site: an external link's check is no request of the site's.
    ExternalProbes::Probe probe = [agent = options_.user_agent.value_or("")](std::string_view url) {
        return std::make_unique<ProbeSteps>(std::string(url), ProbeLimits{}, RequestSettings{agent, nullptr});
    };
    ExternalProbes::Found found = [this, &run](std::size_t position, std::string_view url, const StatusValue& status) {
        external_probed(run, position, url, status);
    };
    // The pause between the walk's URLs is the least a host waits between two probes too.
    run.external_probes.emplace(state_.external, std::max(polite_limits_.external_host_gap, chosen_pause(options_)),
                                std::move(probe), std::move(found), pause_, stop_flag);
    // Those that a resumed scan found but did not probe.
    for (std::size_t position = 0; position < state_.external.size(); ++position)
        if (position >= state_.external_status.size() || !state_.external_status[position])
            run.external_probes->add(position);
}

void ScanEngine::external_probed(ScanRun& run, std::size_t position, std::string_view url, const StatusValue& status)
{
    if (state_.external_status.size() <= position) state_.external_status.resize(position + 1);
    state_.external_status[position] = status;
    std::string line = "[EXT ";
    line.append(status_text(status)).append("] ").append(url);
    log(line);
    if (!run.journal) return;
    try {
        run.journal->append_external_probe(position, status);
    } catch (const JournalError& e) {
        // As when a visit cannot be kept: the scan stops here, with its report.
        fail_journal(run, e);
        stop_flag = true;
    }
}

}  // namespace pelmox
