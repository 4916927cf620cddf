#!/usr/bin/env bash
# The Debian packages end to end, as a user gets them: builds them with CPack, checks
# them with lintian, installs them with `apt install ./…deb` as root, runs a scan of a
# small site on loopback with the installed pelmox-scan as an ordinary user, checks the
# workbook, the JSON (against docs/report.schema.json) and the JUnit file (against
# tests/support/junit.xsd), and removes the packages again. Run as root; CI runs it after
# scripts/test.sh and reuses that build.
#
# PELMOX_PACKAGE_CHROOT=1 also makes a fresh Debian 12 root with debootstrap from the
# machine's own Debian mirror and installs the command line's package into it.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "package-test.sh: run as root (it installs and removes the packages with apt)" >&2
  exit 1
fi
"$src/scripts/install-deps.sh"

user=pelmox-test
id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
work=/var/tmp/pelmox-test
install -d -o "$user" -g "$user" "$work"
as_user() {
  runuser -u "$user" -- env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "$@"
}

# The build of scripts/test.sh when there is one; otherwise the programs alone, from a
# copy of the sources that the user owns.
build=${PELMOX_BUILD_DIR:-$work/build}
if [ ! -f "$build/CPackConfig.cmake" ]; then
  build=$work/package/build
  rm -rf "$work/package/src"
  install -d -o "$user" -g "$user" "$work/package" "$work/package/src"
  tar -C "$src" --exclude='./build*' --exclude='./.git' -cf - . | as_user tar -C "$work/package/src" -xf -
  as_user cmake -S "$work/package/src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELMOX_BUILD_TESTS=OFF -DPELMOX_BUILD_BENCH=OFF
fi
as_user cmake --build "$build" -j"$(nproc)"
rm -rf "$build/packages"
(cd "$build" && as_user cpack -G DEB -B "$build/packages")
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
cli_deb=$build/packages/pelmox-scan_${version}_${arch}.deb
window_deb=$build/packages/pelmox-site-crawler_${version}_${arch}.deb
ls -l "$cli_deb" "$window_deb"

echo "== lintian"
as_user lintian --fail-on error,warning "$cli_deb" "$window_deb"

scan=$(mktemp -d "$work/scan.XXXXXX")
chown "$user:" "$scan"
server=
cleanup() {
  # The server's whole group: runuser does not pass a signal on to its child.
  [ -n "$server" ] && kill -- "-$server" 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq pelmox-site-crawler pelmox-scan >/dev/null 2>&1 || true
  rm -rf "$scan"
}
trap cleanup EXIT
# A run that stopped half-way may have left them installed.
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq pelmox-site-crawler pelmox-scan >/dev/null 2>&1 || true

echo "== apt install $cli_deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$cli_deb"
[ "$(command -v pelmox-scan)" = /usr/bin/pelmox-scan ] || { echo "pelmox-scan is not /usr/bin/pelmox-scan" >&2; exit 1; }
if dpkg-query -W -f='${Depends}\n' pelmox-scan | grep -qi qt; then
  echo "pelmox-scan depends on Qt: $(dpkg-query -W -f='${Depends}' pelmox-scan)" >&2
  exit 1
fi
if ldd /usr/bin/pelmox-scan | grep -qi libqt; then echo "pelmox-scan links Qt" >&2; exit 1; fi
for file in /usr/share/man/man1/pelmox-scan.1.gz /usr/share/pelmox-scan/report.schema.json; do
  [ -f "$file" ] || { echo "the package lacks $file" >&2; exit 1; }
done
as_user pelmox-scan --version

echo "== a scan by the installed pelmox-scan, as $user"
cp -r "$src/tests/package/site" "$scan/site"
chown -R "$user:" "$scan/site"
# In a process group of its own (a background job of a script leads none, so setsid
# makes its session in place), which cleanup ends as a whole.
setsid runuser -u "$user" -- env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
  python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$scan/site" >"$scan/server.log" 2>&1 &
server=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\) .*/\1/p' "$scan/server.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the site's server did not start: $(cat "$scan/server.log")" >&2; exit 1; }
status=0
(cd "$scan" && as_user pelmox-scan --no-progress -o site.xlsx --json site.json --junit site.xml \
  "http://127.0.0.1:$port/") >"$scan/out.log" 2>"$scan/err.log" || status=$?
cat "$scan/out.log" "$scan/err.log"
[ "$status" -eq 1 ] || { echo "exit status $status, not 1 for the broken link" >&2; exit 1; }
[ -s "$scan/site.xlsx" ] || { echo "no workbook" >&2; exit 1; }
python3 - /usr/share/pelmox-scan/report.schema.json "$scan/site.json" <<'PY'
import json, sys
from urllib.parse import urlsplit
import jsonschema
schema, report = (json.load(open(path, encoding="utf-8")) for path in sys.argv[1:3])
jsonschema.Draft202012Validator(schema).validate(report)
urls = {urlsplit(row["url"]).path: row["status"] for row in report["urls"]}
assert urls == {"": 200, "/about.html": 200, "/gone.html": 404, "/guide.pdf": 200}, urls
assert report["summary"]["broken"] == 1, report["summary"]
print("JSON report: valid,", len(report["urls"]), "URLs")
PY
xmllint --noout --schema "$src/tests/support/junit.xsd" "$scan/site.xml"
grep -q '<testsuites name="pelmox-scan" tests="4" failures="1"' "$scan/site.xml"

echo "== apt install $window_deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$window_deb"
as_user site_crawler --help >/dev/null
for file in /usr/bin/site_crawler /usr/share/applications/pelmox-site-crawler.desktop \
            /usr/share/icons/hicolor/scalable/apps/pelmox-site-crawler.svg /usr/share/man/man1/site_crawler.1.gz; do
  [ -f "$file" ] || { echo "the window's package lacks $file" >&2; exit 1; }
done

echo "== removed again"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq pelmox-site-crawler pelmox-scan
[ ! -e /usr/bin/pelmox-scan ] && [ ! -e /usr/bin/site_crawler ] || { echo "a program stayed" >&2; exit 1; }

if [ "${PELMOX_PACKAGE_CHROOT:-0}" = 1 ]; then
  "$src/scripts/package-chroot.sh" "$cli_deb"
fi
echo "package test: passed"
