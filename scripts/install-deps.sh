#!/bin/sh
# Installs the Debian packages listed in packages.txt (and in any further lists given, such as
# calibration/packages.txt), and npm when there is none; does nothing when all are present.
# Usage: scripts/install-deps.sh [LIST...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
packages=$(cat "$here/packages.txt" "$@" | grep -v '^[[:space:]]*#' | grep -v '^[[:space:]]*$' | tr '\n' ' ')
missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
# The report's page needs npm at build time. It is not in packages.txt: Debian's npm is installed only when no
# npm is on PATH, so that a Node.js installed another way (which Debian's would replace) is kept.
if ! command -v npm >/dev/null 2>&1; then
    missing="$missing npm"
fi
if [ -z "$missing" ]; then
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages:$missing" >&2
    echo "Run: sudo apt-get update && sudo apt-get install -y --no-install-recommends$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends $missing
