#!/bin/sh
# Fails when a tracked C or C++ source does not match the repository's .clang-format; prints each such file.
# Usage: scripts/check-format.sh [--fix]
set -eu
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
# Tracked files and new ones git does not ignore, so that a file about to be added is checked too.
files=$(git ls-files --cached --others --exclude-standard '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [ "${1:-}" = "--fix" ]; then
    echo "$files" | xargs "$format" -i
    exit 0
fi
bad=""
for f in $files; do
    "$format" --dry-run -Werror "$f" >/dev/null 2>&1 || bad="$bad $f"
done
if [ -n "$bad" ]; then
    echo "check-format: these files do not match .clang-format (scripts/check-format.sh --fix formats them):" >&2
    for f in $bad; do echo "  $f" >&2; done
    exit 1
fi
