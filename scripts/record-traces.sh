#!/usr/bin/env bash
# Records the communication logs of tests/traces/ again: each NAME.scenario runs on
# the simulator from a fresh data folder, and the log it saves (trace-out/NAME.comlog)
# becomes tests/traces/NAME.comlog. Then each recording is replayed once with its
# scenario, as CTest does. Run it after a change that alters what the tool sends on
# purpose, and commit the new recordings with that change.
#   scripts/record-traces.sh [NAME...]     (default: every scenario in tests/traces/)
# BUILD_DIR (default build) names the build folder holding velantis-tool.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
BUILD_DIR="${BUILD_DIR:-build}"
tool="$root/$BUILD_DIR/velantis-tool"
[ -x "$tool" ] || { echo "record-traces: build velantis-tool first (BUILD_TARGETS=velantis-tool scripts/build.sh)" >&2; exit 2; }
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in tests/traces/*.scenario; do names+=("$(basename "$f" .scenario)"); done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="qt.multimedia*=false"
status=0
for name in "${names[@]}"; do
  scenario="$root/tests/traces/$name.scenario"
  [ -f "$scenario" ] || { echo "record-traces: no $scenario" >&2; exit 2; }
  run="$work/$name"
  mkdir -p "$run/data"
  cp -r res/data/. "$run/data/"
  (cd "$run" && "$tool" --scenario "$scenario" --data-dir data --settings settings.ini >"$run/record.out" 2>&1) || {
    echo "record-traces: $name: the scenario failed:" >&2; tail -5 "$run/record.out" >&2; status=1; continue; }
  cp "$run/trace-out/$name.comlog" "tests/traces/$name.comlog"
  echo "record-traces: recorded tests/traces/$name.comlog ($(grep -c -- '<-Tx' "tests/traces/$name.comlog") requests)"
  if cmake -DTOOL="$tool" -DSCENARIO="$scenario" -DCOMLOG="$root/tests/traces/$name.comlog" \
       -DDATA="$root/res/data" -DWORK_DIR="$run/replay" -P tests/traces/ReplayTrace.cmake >"$run/replay.out" 2>&1; then
    echo "record-traces: $name replays without a divergence"
  else
    echo "record-traces: $name does not replay:" >&2; cat "$run/replay.out" >&2; status=1
  fi
done
exit $status
