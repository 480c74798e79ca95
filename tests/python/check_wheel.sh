#!/bin/sh
# Builds the wheel from the source tree as a user would (pip wheel, Debian's pip and setuptools, no index),
# with the module from the build tree's CMake build, installs it into a new venv that also sees the system's
# packages (numpy), and imports it there, away from the build tree.
# Usage: check_wheel.sh PYTHON SOURCE_DIR BUILD_DIR SAMPLE
set -eu
python=$1 source=$2 build=$3 sample=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_wheel: $*" >&2; exit 1; }

KESTREL_BUILD_DIR=$build "$python" -m pip wheel "$source" --no-build-isolation --no-deps --no-index -q \
    -w "$scratch/wheels" >"$scratch/pip.log" 2>&1 || { cat "$scratch/pip.log" >&2; fail "pip wheel failed"; }
wheel=$(ls "$scratch"/wheels/kestrel-*.whl) || fail "pip wheel made no kestrel wheel"
"$python" -m venv --system-site-packages "$scratch/venv"
"$scratch/venv/bin/python" -m pip install --no-index --no-deps -q "$wheel" >"$scratch/pip.log" 2>&1 ||
    { cat "$scratch/pip.log" >&2; fail "pip install of $wheel failed"; }
cd "$scratch"
env -u PYTHONPATH PYTHONDONTWRITEBYTECODE=1 "$scratch/venv/bin/python" -c '
import os, sys, numpy, kestrel
venv = sys.argv[1]
assert kestrel.__file__.startswith(venv + "/lib/"), kestrel.__file__
assert os.path.exists(os.path.join(os.path.dirname(kestrel.__file__), "kestrel.pyi"))
assert kestrel.map(sys.argv[2])["status"] == "ok"
assert kestrel.open(sys.argv[2]).draw(0x401000, 0x1000, 0x100, 1).shape == (600, 4)
' "$scratch/venv" "$sample" || fail "the module installed from the wheel does not work"
echo "check_wheel: $(basename "$wheel") installs and imports"
