#!/usr/bin/env bash
# Runs fulldisk.mjs with Tandrel's data and cache folders on a 32 MiB tmpfs of
# its own, mounted in a private mount namespace so nothing outlives the test
# (as root directly; otherwise inside a user namespace).
# Usage: fulldisk.sh TANDREL_PROGRAM
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mnt="$(mktemp -d "${TMPDIR:-/tmp}/tandrel-fulldisk-mnt.XXXXXX")"
trap 'rmdir "$mnt"' EXIT
if [[ $(id -u) -eq 0 ]]; then
  ns=(unshare --mount --propagation private)
else
  ns=(unshare --map-root-user --mount)
fi
# A machine that allows no mount namespace (a container without the right)
# cannot hold this test: it says so and is counted as skipped, not passed.
if ! "${ns[@]}" true 2>/dev/null; then
  echo "fulldisk: skipped: this machine allows no private mount namespace (${ns[*]} true failed)"
  exit 77
fi
"${ns[@]}" sh -c 'mount -t tmpfs -o size=32m tandrel-fulldisk "$1" && node "$2" "$3" "$1"' \
  sh "$mnt" "$here/fulldisk.mjs" "$1"
