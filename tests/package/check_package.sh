#!/bin/sh
# Builds the Debian package from the build tree, unpacks it into a scratch root (dpkg -x) and runs what it
# installed there: lintian's reading of it, its copyright file, kestrel-cli against the build's own, the
# Python module, kestrel-host with the installed plug-in, kestrel, the manual pages and the completion.
# Usage: check_package.sh CPACK BUILD_DIR SAMPLE PYTHON
set -eu
cpack=$1 build=$2 sample=$3 python=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/out/kestrel_*.deb)
dpkg-deb -f "$deb" Package Depends >"$scratch/fields"
grep -q '^Package: kestrel$' "$scratch/fields" || fail "the package is not named kestrel"
grep -q 'libfreeimage3' "$scratch/fields" || fail "the package does not depend on FreeImage, which is opened at run time"
# Each package is named once among the dependencies.
repeated=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | sort | uniq -d | grep -v '^python3$' || true)
[ -z "$repeated" ] || fail "the package depends more than once on: $repeated"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
echo "$maintainer" | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+\.[^<>@ ]+>$' || fail "the maintainer '$maintainer' has no mail address"
# No error from lintian, and no warning that the package does not explain (its overrides).
lintian --no-cfg --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 ||
    { cat "$scratch/lintian.log" >&2; fail "lintian found faults in the package"; }
root=$scratch/root
dpkg -x "$deb" "$root"
usr=$root/usr
for file in bin/kestrel bin/kestrel-map bin/kestrel-cli bin/kestrel-host lib/kestrel/plugins/kestrel.plw \
    share/applications/kestrel.desktop share/icons/hicolor/64x64/apps/kestrel.png \
    share/man/man1/kestrel.1.gz share/man/man1/kestrel-map.1.gz share/man/man1/kestrel-cli.1.gz \
    share/man/man1/kestrel-host.1.gz \
    bin/kestrel-dask share/man/man1/kestrel-dask.1.gz \
    share/bash-completion/completions/kestrel-cli; do
    [ -e "$usr/$file" ] || fail "/usr/$file is not in the package"
done
# The copyright file names Kestrel's licence and holds the plotting library's notice word for word.
copyright=$usr/share/doc/kestrel/copyright
[ -e "$copyright" ] || fail "/usr/share/doc/kestrel/copyright is not in the package"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$copyright" ||
    fail "the copyright file is not in Debian's machine-readable format"
grep -q '^License: Expat$' "$copyright" || fail "the copyright file names no licence for Kestrel"
# Whitespace aside, the Expat text there is the notice uPlot's package carries, from "Permission" on, under
# the copyright line it states.
notice=$build/report/npm/node_modules/uplot/LICENSE
holder=$(sed -n 's/^Copyright (c) //p' "$notice")
grep -qx "Copyright: $holder" "$copyright" || fail "the copyright file does not name uPlot's holder '$holder'"
flat() { sed 's/^ \.$//; s/^ //' | tr -s ' \n' '  '; }
sed -n '/^Permission/,$p' "$notice" | flat >"$scratch/notice"
sed -n '/^License: Expat$/,/^$/p' "$copyright" | tail -n +2 | flat | grep -qF "$(cat "$scratch/notice")" ||
    fail "the copyright file does not hold uPlot's licence as its package has it"
gzip -dc "$usr/share/doc/kestrel/changelog.gz" | head -1 | grep -q '^kestrel (' || fail "the package has no changelog"
module=$(ls "$usr"/lib/python3/dist-packages/kestrel.*.so) || fail "the Python module is not in the package"
[ -e "$usr/lib/python3/dist-packages/kestrel.pyi" ] || fail "the module's type stubs are not in the package"

# Each program says the package's version.
version=$(dpkg-deb -f "$deb" Version)
for program in kestrel-cli kestrel-host kestrel-dask kestrel-map; do
    said=$("$usr/bin/$program" --version)
    [ "$said" = "$program $version" ] || fail "$program --version says '$said', the package is $version"
done

# The installed kestrel-cli gives what the build's gives, and writes an image.
"$usr/bin/kestrel-cli" --json sections "$sample" >"$scratch/installed.json"
"$build/cli/kestrel-cli" --json sections "$sample" >"$scratch/built.json"
cmp -s "$scratch/installed.json" "$scratch/built.json" || fail "the installed kestrel-cli lists other sections"
"$usr/bin/kestrel-cli" --png "$scratch/graph.png" draw "$sample" 0x401000 0x1000 0x100 1 >/dev/null
file "$scratch/graph.png" | grep -q 'PNG image data, 600 x 100' || fail "the installed kestrel-cli wrote no graph"

# The installed module, imported from the scratch root, gives kestrel-cli's sections.
PYTHONPATH=$usr/lib/python3/dist-packages PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import json, sys, kestrel
assert kestrel.__file__ == sys.argv[1], kestrel.__file__
assert kestrel.open(sys.argv[2]).sections == json.load(open(sys.argv[3]))["sections"]
' "$module" "$sample" "$scratch/installed.json" || fail "the installed Python module does not work"

# The installed host finds the installed plug-in (and the kernel library through its run path); on a
# database that is not 32-bit flat the plug-in declines without opening its dialog.
[ "$("$usr/bin/kestrel-host" --not-flat "$sample")" = "skipped" ] || fail "the installed host did not run the plug-in"

# kestrel starts and ends with the code of a file that does not load.
status=0
QT_QPA_PLATFORM=offscreen "$usr/bin/kestrel" "$scratch/missing" || status=$?
[ "$status" -eq 8 ] || fail "the installed kestrel ended with $status for a missing file, not 8"

# The desktop entry opens kestrel-map, and offers the Entropy Calculator as its second action.
entry=$usr/share/applications/kestrel.desktop
[ "$(sed -n 's/^Exec=//p' "$entry" | head -1)" = "kestrel-map %F" ] || fail "the desktop entry does not open kestrel-map"
sed -n '/^\[Desktop Action calculator\]$/,$p' "$entry" | grep -qx 'Exec=kestrel %f' ||
    fail "the desktop entry offers no Entropy Calculator action"

# The manual pages are well formed, and the completion offers the commands.
for page in kestrel kestrel-map kestrel-cli kestrel-host kestrel-dask; do
    warnings=$(gzip -dc "$usr/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
done
commands=$(bash -c '. "$1"; COMP_WORDS=(kestrel-cli d); COMP_CWORD=1; _kestrel_cli; echo "${COMPREPLY[*]}"' \
    sh "$usr/share/bash-completion/completions/kestrel-cli")
[ "$commands" = "draw deep diff" ] || fail "the completion offers '$commands' for 'kestrel-cli d'"
echo "check_package: the package installs and runs"
