#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the
# sanitizer build and the fuzz targets (each for a bounded time).
#   scripts/test.sh            everything
#   QUICK=1 scripts/test.sh    only the normal build's tests
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

echo "== build"
"$root/scripts/build.sh" default
echo "== tests"
(cd "$root/build" && ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 300) | tee "$logs/default.log"

if [ -z "${QUICK:-}" ]; then
  echo "== sanitizer build"
  "$root/scripts/build.sh" asan
  echo "== sanitizer tests"
  (cd "$root/build-asan" && \
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600) | tee "$logs/asan.log"
  "$root/scripts/fuzz.sh"
fi

# One closing line over both test runs (ctest's own summaries are above).
passed=0 failed=0
for log in "$logs"/*.log; do
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  [ -z "$line" ] && continue
  f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + t - f)); failed=$((failed + f))
done
echo "ctest: $passed passed, $failed failed"
