#pragma once
// A remote session outlives a program that leaves in a hurry (a second Ctrl+C, its window
// closed mid-scan, a kill): the Grid keeps its slot taken until its own idle timeout, and
// a Delete Session sent on the way out does not get through while the node's driver is
// busy with a page. So each remote session has a keeper: this same program, started in a
// mode of its own, outside the terminal's process groups, holding one end of a socket
// whose other end only the scanner holds. When the scanner deletes the session it tells
// the keeper, which leaves; when the socket closes without that, the keeper sends Delete
// Session itself and waits as long as a page load can hold the driver.
//
// A program offers keepers by calling run_session_keeper_if_asked() first in main(). In
// a program that does not (tests, benchmarks), a hurried exit tries the Delete itself.

#include <optional>

namespace pelmox {

// When the program was started as a keeper, runs it and gives main()'s exit status;
// otherwise notes that this program can start keepers, and gives nothing.
[[nodiscard]] std::optional<int> run_session_keeper_if_asked(int argc, char** argv);

}  // namespace pelmox
