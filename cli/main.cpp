// pelmox-scan: one scan from the command line.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "scan_command.h"

int main(int argc, char** argv)
{
    try {
        return pelmox::run_scan_command(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pelmox-scan: %s\n", e.what());
        return pelmox::kExitToolFailed;
    }
}
