#!/bin/sh
# Builds the wheel from the source tree as a user would (pip wheel, Debian's pip and setuptools, no index),
# with the module from the build tree's CMake build, installs it into a new venv that also sees the system's
# packages (numpy, Dask), and imports it there, away from the build tree, and runs the kestrel-dask it installs.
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

# kestrel-dask, installed from the wheel as a script run by the venv's interpreter; with Dask at hand, a run on
# a LocalCluster whose one part is the record kestrel-cli prints.
dask="$scratch/venv/bin/kestrel-dask"
head -n 2 "$dask" | grep -qF "$scratch/venv/bin/python" || fail "kestrel-dask does not run the venv's interpreter"
env -u PYTHONPATH "$dask" --help >"$scratch/help.txt" 2>&1 || { cat "$scratch/help.txt" >&2; fail "kestrel-dask --help failed"; }
grep -q -- "--out" "$scratch/help.txt" || fail "kestrel-dask --help does not describe --out"
if env -u PYTHONPATH "$scratch/venv/bin/python" -c "import distributed" 2>/dev/null; then
    env -u PYTHONPATH "$dask" --workers 1 --threads 1 -q --out "$scratch/out" "$sample" 2>"$scratch/dask.log" ||
        { cat "$scratch/dask.log" >&2; fail "kestrel-dask from the wheel failed"; }
    env -u PYTHONPATH "$scratch/venv/bin/python" -c '
import sys, kestrel
assert open(sys.argv[1]).read() == kestrel.map_json(sys.argv[2]) + "\n"
' "$scratch/out/part-00000.jsonl" "$sample" || fail "kestrel-dask from the wheel wrote another record"
fi
echo "check_wheel: $(basename "$wheel") installs and imports, and its kestrel-dask runs"
