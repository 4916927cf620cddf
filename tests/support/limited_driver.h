#pragma once
// A chromedriver first on PATH, for the life of the object, that is the real one for
// its first `starts` starts and exits at once every time after: browsers that cannot
// start, or a browser killed that cannot be replaced. Starts at once are counted right
// (each takes a mark by mkdir, which only one can win).

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "browser/driver_process.h"
#include "files.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace pelmox::test {

class LimitedDriverStarts {
public:
    explicit LimitedDriverStarts(int starts)
        : path_("PATH", folder_.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"))
    {
        const std::string real = find_chromedriver(std::getenv("PATH"));
        std::string script = "#!/bin/sh\n";
        for (int i = 1; i <= starts; ++i)
            script += "mkdir '" + (folder_.path() / ("start-" + std::to_string(i))).string() +
                      "' 2>/dev/null && exec '" + real + "' \"$@\"\n";
        script += "exit 1\n";
        const std::filesystem::path driver = folder_.path() / "chromedriver";
        write_file(driver, script);
        std::filesystem::permissions(driver, std::filesystem::perms::owner_all);
    }

private:
    TempDir folder_{"pelmox-limited-driver-"};
    ScopedEnv path_;
};

}  // namespace pelmox::test
