#!/bin/sh
# Fuzzes every target of a KESTREL_FUZZ build for a bounded time, from the committed seeds, the build's
# compiler seeds and the regression corpus, into a scratch corpus that is thrown away.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET] [PARALLEL_TARGETS]
# A finding is left as BUILD_DIR/fuzz/findings/<target>-crash-... and fails the run: minimise it, add it to
# tests/fuzz/regress/<target>/, fix the fault.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=${2:-30}
parallel=${3:-$(nproc)}
findings="$build/fuzz/findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$findings"

targets=$(cd "$build/fuzz" && ls fuzz_* | grep -v '\.' || true)
[ -n "$targets" ] || { echo "fuzz/run.sh: no fuzz_* targets in $build/fuzz" >&2; exit 1; }

# One line per target: the command that fuzzes it. Inputs of the readers stay small, so that each run
# covers many files rather than a few large ones.
for target in $targets; do
    name=${target#fuzz_}
    corpora="$build/fuzz/seeds/$name"
    for dir in "$root/fuzz/seeds/$name" "$root/tests/fuzz/regress/$name"; do
        [ -d "$dir" ] && corpora="$corpora $dir"
    done
    mkdir -p "$scratch/$name"
    echo "$build/fuzz/$target -max_len=4096 -max_total_time=$seconds -print_final_stats=1" \
        "-artifact_prefix=$findings/$target- $scratch/$name $corpora > $scratch/$name.log 2>&1" \
        "|| { echo $target >> $scratch/failed; }"
done > "$scratch/commands"
xargs -P "$parallel" -I{} sh -c '{}' < "$scratch/commands"

for target in $targets; do
    log="$scratch/${target#fuzz_}.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
    corp=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" | tail -n 1)
    echo "$target: ${runs:-?} runs, ${rate:-?} exec/s, ${cov:-cov: ?} edges, ${corp:-corp: ?}"
done
if [ -f "$scratch/failed" ]; then
    for target in $(cat "$scratch/failed"); do
        echo "--- $target found a fault:" >&2
        tail -n 40 "$scratch/${target#fuzz_}.log" >&2
    done
    exit 1
fi
