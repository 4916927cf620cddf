# Sourced by the scripts that run tests. Chromium keeps its sandbox and so refuses to run
# as root: as root, run_as_test_user copies the sources to a folder that an unprivileged
# user owns and runs the calling script again there as that user, with a clean
# environment. As any other user it returns and the script goes on in place.
#
#   run_as_test_user NAME SCRIPT [VAR=value ...] [-- ARG ...]
# NAME keeps the copies of different scripts apart: the sources go to
# /var/tmp/pelmox-test/NAME (builds beside them stay and are reused); SCRIPT is the
# script's path inside the source tree; VAR=value go to its environment, ARGs to its
# command line.
run_as_test_user() {
  [ "$(id -u)" -eq 0 ] || return 0
  local name=$1 script=$2
  shift 2
  local vars=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  local src user=pelmox-test work=/var/tmp/pelmox-test
  src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
  install -d -o "$user" -g "$user" "$work"
  rm -rf "${work:?}/$name"
  install -d -o "$user" -g "$user" "$work/$name"
  tar -C "$src" --exclude='./build*' --exclude='./.git' -cf - . |
    runuser -u "$user" -- tar -C "$work/$name" -xf -
  exec runuser -u "$user" -- env -i HOME="$(getent passwd "$user" | cut -d: -f6)" \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "${vars[@]}" "$work/$name/$script" "$@"
}
