#pragma once
// An Xvfb display of the test's own, and what a window manager would do for a user:
// find a top-level window by its title and ask it to close.

#include <memory>
#include <optional>
#include <string>

#include "child_process.h"

namespace pelmox::test {

class VirtualDisplay {
public:
    VirtualDisplay();  // starts Xvfb on a free display number
    [[nodiscard]] const std::string& name() const { return name_; }  // e.g. ":12"

    // The id of the top-level window whose title is `title`, once it is shown.
    [[nodiscard]] std::optional<unsigned long> find_window(const std::string& title) const;
    // Sends the window the WM_DELETE_WINDOW request that a title bar's close button sends.
    void request_close(unsigned long window) const;

private:
    std::string name_;
    std::unique_ptr<ChildProcess> server_;
};

}  // namespace pelmox::test
