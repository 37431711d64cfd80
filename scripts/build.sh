#!/usr/bin/env bash
# Configures and builds one variant: default (RelWithDebInfo), asan or fuzz.
#   scripts/build.sh [default|asan|fuzz] [extra cmake args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
variant=${1:-default}
shift || true
case "$variant" in
  default) dir=build;      args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    dir=build-asan; args=(-DCMAKE_BUILD_TYPE=Debug -DPELLANDOR_SANITIZE=ON -DPELLANDOR_CROSS_WINDOWS=OFF -DPELLANDOR_BENCH=OFF) ;;
  fuzz)    dir=build-fuzz; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLANDOR_FUZZ=ON -DPELLANDOR_CROSS_WINDOWS=OFF -DPELLANDOR_BENCH=OFF -DBUILD_TESTING=ON) ;;
  *) echo "unknown variant $variant" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/$dir" -G Ninja \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${args[@]}" "$@" >/dev/null
cmake --build "$root/$dir" -j "${JOBS:-$(nproc)}"
