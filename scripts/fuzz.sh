#!/bin/sh
# Builds the fuzz preset and runs every libFuzzer target (fuzz/NAME_fuzz.cpp)
# at once, each for FUZZ_SECONDS (default 60) from its seed corpus
# fuzz/corpus/NAME/. Fails when any target finds a crash, a leak, undefined
# behaviour or a broken invariant; the input that did it is kept in
# build-fuzz/findings/NAME/. Prints each target's executions and coverage.
#
#   scripts/fuzz.sh [NAME...]      only the named targets (keys, psf, ...)
set -eu
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}

log=$(mktemp)
if ! { cmake --preset fuzz && cmake --build --preset fuzz -j "$(nproc)"; } > "$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
fi
rm -f "$log"

if [ $# -gt 0 ]; then
    names="$*"
else
    names=$(for f in fuzz/*_fuzz.cpp; do basename "$f" _fuzz.cpp; done)
fi

out=build-fuzz/fuzz-runs
rm -rf "$out"
mkdir -p "$out"
for name in $names; do
    mkdir -p "$out/$name/corpus" "$out/$name/tmp" "build-fuzz/findings/$name"
    seeds=fuzz/corpus/$name
    [ -d "$seeds" ] || seeds=
    # New inputs go to a scratch corpus; the committed seeds stay as they are.
    ( status=0
      TMPDIR=$PWD/$out/$name/tmp ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      "build-fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
          -max_len=4096 -print_final_stats=1 \
          -artifact_prefix="build-fuzz/findings/$name/" \
          "$out/$name/corpus" $seeds > "$out/$name/log" 2>&1 || status=$?
      echo $status > "$out/$name/status" ) &
done
wait

failed=0
printf '%-10s %8s %12s %8s %8s %s\n' target status executions cov ft corpus
for name in $names; do
    status=$(cat "$out/$name/status")
    log=$out/$name/log
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
    cov=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
    corp=$(echo "$last" | sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p')
    printf '%-10s %8s %12s %8s %8s %s\n' "$name" "$status" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
    if [ "$status" != 0 ]; then
        failed=1
        echo "--- $name: finding (log $log)" >&2
        grep -E 'ERROR|SUMMARY|runtime error|_fuzz: |Test unit written' "$log" | head -n 20 >&2 || true
    fi
done
exit $failed
