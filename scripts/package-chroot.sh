#!/usr/bin/env bash
# The pelmox-scan package on a machine that has nothing else: a fresh Debian 12 root made
# by debootstrap from this machine's own Debian mirror, the package installed into it
# with apt (its dependencies coming from the mirror), and the installed pelmox-scan run
# there as an ordinary user. Run as root, by scripts/package-test.sh with
# PELMOX_PACKAGE_CHROOT=1, or alone:  scripts/package-chroot.sh PATH/pelmox-scan_V_A.deb
set -euo pipefail

deb=$(realpath "$1")
root=${PELMOX_CHROOT_DIR:-/var/tmp/pelmox-test/chroot}
mirror=$(sed -n 's/^URIs: *\(http[^ ]*\/debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
[ -n "$mirror" ] || mirror=$(sed -n 's/^deb \(http[^ ]*\/debian\) .*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n1)
[ -n "$mirror" ] || { echo "package-chroot.sh: no Debian mirror in this machine's apt sources" >&2; exit 1; }

mounted=()
log=$(mktemp)
# The host's /proc, /sys and /dev are bound into the root: they are unbound first, and the
# root is removed only when nothing is mounted in it any more, never across a mount.
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R -l "${mounted[i]}" 2>/dev/null || true; done
  if grep -q " $root/" /proc/self/mounts; then
    echo "package-chroot.sh: $root still has mounts; left in place" >&2
  else
    rm -rf --one-file-system "$root"
  fi
  rm -f "$log"
}
if grep -q " $root/" /proc/self/mounts; then
  echo "package-chroot.sh: $root has mounts left from an earlier run; unmount them first" >&2
  exit 1
fi
trap cleanup EXIT
rm -rf --one-file-system "$root"
echo "== debootstrap bookworm from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$log" 2>&1 || { tail -20 "$log" >&2; exit 1; }
for fs in proc sys dev; do
  mount --rbind "/$fs" "$root/$fs"
  mounted+=("$root/$fs")
  # Unmounting in the root must never unmount the host's own.
  mount --make-rslave "$root/$fs"
done
cp "$deb" "$root/tmp/pelmox-scan.deb"
echo "== apt install ./pelmox-scan.deb in the new root"
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /tmp/pelmox-scan.deb
chroot "$root" useradd --create-home scanner
chroot "$root" runuser -u scanner -- pelmox-scan --version
printed=$(chroot "$root" runuser -u scanner -- pelmox-scan --print-config --max-urls 3)
grep -qx 'max-urls = 3' <<<"$printed"
# Installed without its recommended browser (as in the container), a scan fails as it
# should: status 3, no chromedriver. A browser in a chroot would not start anyway:
# Chromium's sandbox needs a user namespace, which the kernel refuses inside a chroot.
status=0
chroot "$root" runuser -u scanner -- sh -c 'cd && pelmox-scan --no-progress --json r.json http://127.0.0.1:9/' || status=$?
[ "$status" -eq 3 ] || { echo "a scan without a browser ended with $status, not 3" >&2; exit 1; }
echo "package in a fresh Debian 12 root: passed"
