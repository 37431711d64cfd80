#!/usr/bin/env bash
# The long run of the engine's end-to-end test: the phone simulator is killed
# mid-transfer TRIALS times (100 by default) against one PC program, and the
# number of trials that passed is reported. Not run by ctest; needs root (it
# makes network namespaces).
#   sudo tests/engine_e2e/long_run.sh [BUILD_DIR] [TRIALS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
trials=${2:-100}
host="$build/tests/engine_e2e/engine_pc_host"
if [[ ! -x "$host" ]]; then
  echo "no $host: build first (scripts/build.sh default)" >&2
  exit 2
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "needs root: it makes network namespaces and a veth pair" >&2
  exit 2
fi
log=$(mktemp /tmp/engine-long-run.XXXXXX.log)
set +e
ENGINE_PC_HOST="$host" PHONE_SIM="$root/tools/phone-sim/phone-sim" ENGINE_E2E_KILL_TRIALS="$trials" \
  PYTHONDONTWRITEBYTECODE=1 LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen \
  python3 "$root/tests/engine_e2e/test_engine_e2e.py" -v \
  EngineEndToEnd.test_6_a_phone_killed_mid_transfer >"$log" 2>&1
status=$?
set -e
grep -oE "kill trials: .*" "$log" || tail -n 30 "$log"
grep -E "^(OK|FAILED)" "$log" || true
echo "full log: $log"
exit $status
