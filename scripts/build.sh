#!/bin/sh
# Installs what the build needs, then configures and builds into build/ (or $KESTREL_BUILD_DIR).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTREL_BUILD_DIR:-"$root/build"}
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DKESTREL_WERROR=ON >/dev/null
cmake --build "$build"
