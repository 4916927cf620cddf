#!/usr/bin/env python3
"""Checks that the includes of the product follow its layout (docs/development.md):

- every project include is rooted: "engine/scan_engine.h", never a bare "scan_engine.h";
- the engine's rooms stand in an order, lowest first, and a room includes only itself
  and the rooms below it;
- the report includes only the engine's plain records and its base; the shared flags
  only the records; the front ends only the engine's front door (below) and their own.

Prints every include that breaks a rule and exits with 1; exits with 0 when none does.
Usage: scripts/check-rooms.py [SOURCE_ROOT]
"""
import pathlib
import re
import sys

# The engine's rooms, lowest first.
ROOMS = ["base", "types", "url", "credentials", "probe", "webdriver", "grid", "browser", "polite", "journal", "engine"]

# What a front end or a test helper may take from the engine: the scan, its options and
# records, and the few operations a front end calls directly.
FRONT_DOOR = {
    "base/exit_cleanup.h",          # one call when the program leaves mid-scan
    "base/leftover_sweeper.h",      # a program that offers a sweeper for what a kill would leave
    "engine/scan_engine.h",         # the scan itself
    "engine/scan_option_checks.h",  # the options refused before anything starts
    "engine/scan_state.h",          # the scan's collections, read by the window
    "grid/session_keeper.h",        # a program that offers keepers to its Grid sessions
    "journal/journal_file.h",       # which site a journal keeps, before any scan
    "probe/status_probe.h",         # the window's get_status
    "url/url_rules.h",              # the window's normalize_url and is_file_url
    "url/url_split.h",              # the command line's check of its start address
    "url/url_store.h",              # the collections' types
}

# The other folders of the product, and which of them each may include.
TOP = {
    "report": {"report"},
    "flags": {"flags"},
    "app": {"app", "flags", "report"},
    "cli": {"cli", "flags", "report"},
}
# What each may take from the engine besides the front door: nothing more for the front
# ends; only the records and the base for the report and the flags.
ENGINE_FOR = {
    "report": lambda header: header.split("/")[0] in ("types", "base"),
    "flags": lambda header: header.split("/")[0] == "types",
    "app": lambda header: header in FRONT_DOOR or header.startswith("types/"),
    "cli": lambda header: header in FRONT_DOOR or header.startswith("types/"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    crawl = root / "crawl"
    faults = []

    def fault(path: pathlib.Path, header: str, why: str) -> None:
        faults.append(f"{path.relative_to(root)}: #include \"{header}\": {why}")

    for path in sorted(crawl.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        room = path.relative_to(crawl).parts[0]
        if room not in ROOMS:
            fault(path, "", f"the file is in no room ({room}/ is not one of {', '.join(ROOMS)})")
            continue
        for header in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = header.split("/")[0]
            if "/" not in header or target not in ROOMS:
                fault(path, header, "not rooted at a room of crawl/")
            elif not (crawl / header).is_file():
                fault(path, header, "no such header")
            elif ROOMS.index(target) > ROOMS.index(room):
                fault(path, header, f"{room}/ may not include {target}/, which stands above it")

    for folder, allowed in TOP.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for header in INCLUDE.findall(path.read_text(encoding="utf-8")):
                target = header.split("/")[0]
                if "/" not in header:
                    fault(path, header, "not rooted (write the folder too)")
                elif target in ROOMS:
                    if not (crawl / header).is_file():
                        fault(path, header, "no such header")
                    elif not ENGINE_FOR[folder](header):
                        fault(path, header, f"{folder}/ may not take this from the engine")
                elif target not in allowed:
                    fault(path, header, f"{folder}/ may not include {target}/")
                elif not (root / header).is_file():
                    fault(path, header, "no such header")

    for line in faults:
        print(line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
