#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the
# sanitizer build and the fuzz targets (each for a bounded time).
#   scripts/test.sh            everything
#   QUICK=1 scripts/test.sh    only the normal build's tests
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

echo "== build"
"$root/scripts/build.sh" default
echo "== tests"
(cd "$root/build" && ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 300)

if [ -z "${QUICK:-}" ]; then
  echo "== sanitizer build"
  "$root/scripts/build.sh" asan
  echo "== sanitizer tests"
  (cd "$root/build-asan" && \
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600)
  "$root/scripts/fuzz.sh"
fi
