#!/usr/bin/env bash
# Resident memory of the monitor with the simulated machine: runs the
# simulation for a number of cycles and samples the monitor's VmRSS once a
# second; prints the figure after start-up, the peak and the last sample.
#   bash tools/bench_memory.sh [--build-dir D] [--cameras N] [--cycles N]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
cameras=8
cycles=30
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2 ;;
    --cameras) cameras=$2 ;;
    --cycles) cycles=$2 ;;
    *) echo "usage: $0 [--build-dir D] [--cameras N] [--cycles N]" >&2; exit 2 ;;
  esac
  shift 2
done
work=$(mktemp -d /tmp/bench_memory.XXXXXX)
trap 'rm -rf "$work"' EXIT
bash tools/simulate.sh --build-dir "$build" --workdir "$work/work" --cameras "$cameras" \
  --cycles "$cycles" --cycle-time 3 --fault-every 0 >"$work/sim.log" 2>&1 &
sim=$!
samples=()
ready=""
while kill -0 "$sim" 2>/dev/null; do
  pid=$(pgrep -n -f "$build/app/mouldmonitor" || true)
  if [ -n "$pid" ]; then
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$rss" ]; then
      samples+=("$rss")
      if [ -z "$ready" ] && grep -q "monitor ready" "$work/sim.log"; then ready=$rss; fi
    fi
  fi
  sleep 1
done
wait "$sim" || true
if [ ${#samples[@]} -eq 0 ]; then
  echo "no monitor process seen; log:" >&2
  tail -20 "$work/sim.log" >&2
  exit 1
fi
peak=0
for s in "${samples[@]}"; do [ "$s" -gt "$peak" ] && peak=$s; done
last=${samples[-1]}
echo "cameras $cameras, cycles $cycles: resident after start ${ready:-?} kB," \
  "peak $peak kB, last $last kB ($(( peak / 1024 )) MB peak)"
series=""
for s in "${samples[@]}"; do series+="$(( s / 1024 )) "; done
echo "MB once a second: $series"
