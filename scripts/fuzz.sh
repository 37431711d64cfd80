#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time over its seed
# corpus (tests/fuzz/corpus/<target>). FUZZ_SECONDS sets the time per target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
echo "== fuzz build"
"$root/scripts/build.sh" fuzz
targets=$(find "$root/build-fuzz/tests/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x 2>/dev/null | sort || true)
[ -z "$targets" ] && { echo "no fuzz targets"; exit 0; }
pids=()
for t in $targets; do
  name=$(basename "$t")
  seeds="$root/tests/fuzz/corpus/$name"
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds/." "$work/"
  echo "fuzzing $name for ${seconds}s"
  ( ASAN_OPTIONS=detect_leaks=1 "$t" -max_total_time="$seconds" -print_final_stats=0 "$work" \
      >"$work.log" 2>&1 || { echo "FUZZ FAILURE in $name"; tail -40 "$work.log"; exit 1; } ) &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
[ $status -eq 0 ] && echo "fuzz: all targets clean"
exit $status
