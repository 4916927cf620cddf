// The soft-404 check (--detect-soft-404): before the first page, an address of the site
// that cannot exist is probed and loaded as any page is; what the site answered decides
// what each visited page is compared with, and is kept in the journal, so that a resumed
// scan does not ask again.

#include <random>
#include <string>
#include <utility>

#include "engine/scan_engine.h"
#include "engine/scan_run.h"
#include "journal/check_sheets.h"
#include "journal/journal_file.h"
#include "url/soft_404_rules.h"
#include "url/url_rules.h"

namespace pelmox {
namespace {

const std::string kSoft404Line = "[SOFT 404] ";

// The outcomes of the check as the journal keeps them.
constexpr std::string_view kAnsweredPage = "page";
constexpr std::string_view kAnsweredRedirect = "redirect";
constexpr std::string_view kAnsweredNotFound = "not found";
constexpr std::string_view kAnsweredNoPage = "no page";
constexpr std::string_view kAnsweredEmpty = "empty page";
constexpr std::string_view kRobotsForbid = "robots";

// 24 hex digits that no site has a page of.
std::string random_token()
{
    std::random_device source;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 24; ++i) token.push_back(kDigits[source() % 16]);
    return token;
}

// The page the site answers unknown addresses with, from the check's outcome; none when
// it answers them with no page.
std::optional<Soft404Page> page_of(const Soft404Probe& probe)
{
    if (probe.outcome == kAnsweredRedirect) return Soft404Page{probe.address, true, probe.document_url, {}};
    if (probe.outcome == kAnsweredPage)
        return Soft404Page{probe.address, false, {}, likeness_of(probe.address, probe.title, probe.text)};
    return std::nullopt;
}

}  // namespace

void ScanEngine::prepare_soft_404(ScanRun& run)
{
    if (!options_.detect_soft_404) return;
    try {
        if (std::optional<Soft404Probe> asked = run.journal->read_soft_404_probe()) {
            log(kSoft404Line + asked->address + kLogArrow + "asked by an earlier run of the scan (" + asked->outcome +
                ")");
            run.soft_404_page = page_of(*asked);
            return;
        }
    } catch (const JournalError& e) {
        fail_journal(run, e);
        stop_flag = true;
        return;
    }
    const std::string address = soft_404_address(run.start_text, random_token());
    if (run.scope->start_verdict(address)) {
        log(kSoft404Line + address + kLogArrow + "robots.txt keeps it out: soft 404s cannot be looked for");
        keep_soft_404_probe(run, {address, std::string(kRobotsForbid), 0, {}, {}, {}});
        return;
    }
    log(kSoft404Line + "asking " + address + ", which cannot exist");
    run.soft_404_address = address;
}

bool ScanEngine::ask_soft_404(ScanRun& run)
{
    if (run.soft_404_address.empty() || !run.browser) return true;
    if (!wait_for_turn(run)) return false;
    // Its outcome, as a page's goes to the walk; the lines are logged as they come.
    class Answer : public PageSink {
    public:
        Answer(ScanEngine& engine, SitePace& pace) : engine_(engine), pace_(pace) {}
        void line(const std::string& text) override { engine_.log(text); }
        void probed(PageProbed probed) override { probed_ = std::move(probed); }
        void loaded(PageLoaded loaded) override { loaded_ = std::move(loaded); }
        void hold_site_until(std::chrono::steady_clock::time_point until) override { pace_.hold_until(until); }
        std::optional<PageProbed> probed_;
        std::optional<PageLoaded> loaded_;

    private:
        ScanEngine& engine_;
        SitePace& pace_;
    } answer(*this, *run.pace);
    visit_page(run.soft_404_address, run.base_domain, *run.browser, *run.probe, answer, {.text = true});
    take_soft_404_answer(run, answer.probed_ ? &*answer.probed_ : nullptr, answer.loaded_ ? &*answer.loaded_ : nullptr);
    return true;
}

void ScanEngine::take_soft_404_answer(ScanRun& run, const PageProbed* probed, const PageLoaded* loaded)
{
    const std::string address = std::exchange(run.soft_404_address, {});
    if (probed == nullptr || probed->interrupted) {
        log(kSoft404Line + address + kLogArrow + "stopped before its answer");
        return;
    }
    run.pace->record(probed->status);
    Soft404Probe answer{address, std::string(kAnsweredNoPage), probed->status, {}, {}, {}};
    const std::string status = status_text(probed->status);
    const int* code = std::get_if<int>(&probed->status);
    std::string line = kSoft404Line + address + kLogArrow + status;
    if (code != nullptr && (*code == 404 || *code == 410)) {
        answer.outcome = kAnsweredNotFound;
        line += ": the site answers an address that does not exist as it should; no soft 404 is looked for";
    } else if (code != nullptr && *code >= 200 && *code < 300 && loaded != nullptr && loaded->parsed &&
               !loaded->failure) {
        answer.document_url = normalize_url(loaded->document_url);
        answer.title = loaded->title;
        answer.text = loaded->text;
        if (answer.document_url != normalize_url(address)) {
            answer.outcome = kAnsweredRedirect;
            line += ", redirected to " + answer.document_url + ": each address that redirects there is a soft 404";
        } else if (answer.title.empty() && answer.text.empty()) {
            answer.outcome = kAnsweredEmpty;
            line += ", an empty page: no page can be told from it, and no soft 404 is looked for";
        } else {
            answer.outcome = kAnsweredPage;
            line += ": the site's not-found page, which each page visited is compared with";
        }
    } else {
        line += ": no page; no soft 404 is looked for";
    }
    log(line);
    run.soft_404_page = page_of(answer);
    keep_soft_404_probe(run, answer);
}

void ScanEngine::keep_soft_404_probe(ScanRun& run, const Soft404Probe& probe)
{
    try {
        run.journal->append_soft_404_probe(probe);
    } catch (const JournalError& e) {
        fail_journal(run, e);
        stop_flag = true;
    }
}

void ScanEngine::check_soft_404(ScanRun& run, const VisitRecord& record, const PageLoaded& loaded)
{
    if (!run.soft_404_page || !loaded.parsed) return;
    // A page that failed otherwise, or whose status is no success, is not taken for it.
    if (state_.issues.size() > record.issues || state_.results.size() == record.results) return;
    const int* code = std::get_if<int>(&state_.results.back().status);
    if (code == nullptr || *code < 200 || *code >= 300) return;
    const Soft404Page& site = *run.soft_404_page;
    const std::string& url = record.taken.url;
    std::string why;
    if (site.redirected) {
        // The page that unknown addresses go to is not one itself.
        if (url != site.document_url && normalize_url(loaded.document_url) == site.document_url)
            why = "redirects to " + site.document_url + ", as an address that does not exist does";
    } else if (same_page(likeness_of(url, loaded.title, loaded.text), site.likeness)) {
        why = "the same page as the answer to " + site.address + ", which does not exist";
    }
    if (why.empty()) return;
    state_.issues.push_back({url, kSoft404Issue});
    log(kSoft404Line + url + kLogArrow + why);
    run.journal->note_soft_404(why);
}

}  // namespace pelmox
