#!/bin/sh
# Sets up, builds, and runs Kestrel on FILE, or on the generated sample PE when no file is given: kestrel-map's
# window when a display is there, otherwise kestrel-cli's map of it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTREL_BUILD_DIR:-"$root/build"}
"$root/scripts/build.sh" >&2
file=${1:-"$build/samples/sample.exe"}
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/mapview/qt/kestrel-map" ]; then
    exec "$build/mapview/qt/kestrel-map" "$file"
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display (DISPLAY and WAYLAND_DISPLAY are unset), so printing kestrel-cli's map instead of opening the window" >&2
else
    echo "run: the GUI was not built, so printing kestrel-cli's map" >&2
fi
exec "$build/cli/kestrel-cli" map "$file"
