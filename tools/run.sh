#!/usr/bin/env bash
# Installs what is missing, builds the monitor, lays out a fresh working
# directory in ./work taught for the machine simulation, and runs the simulated
# moulding machine (the IO board simulator on a pseudo-terminal) with the
# monitor and its simulated cameras filming that machine. Without a display
# the monitor runs on Qt's offscreen platform. Ctrl+C stops everything started
# here.
#
#   --cycles N        machine cycles to play, then stop (default 0: until Ctrl+C)
#   --cameras N       simulated cameras, 1..8 (default 2)
#   --cycle-time S    seconds per machine cycle (default 4)
#   --fault-every N   a planted fault every N-th cycle (default 25, 0: none)
#
# The machine's log ("cycle 12: clamping released", "safety door opened", ...)
# goes to the terminal and to work/ioboardsim.log; the monitor prints one
# status line per cycle (also in work/monitor.log) and keeps
# work/screenshot.png current. tools/simulate.sh runs an existing build.
set -euo pipefail
cd "$(dirname "$0")/.."

cycles=0
cameras=2
cycle_time=4
fault_every=25
usage() {
  echo "usage: $0 [--cycles N] [--cameras 1..8] [--cycle-time S] [--fault-every N]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --cycles) cycles=$2 ;;
    --cameras) cameras=$2 ;;
    --cycle-time) cycle_time=$2 ;;
    --fault-every) fault_every=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[[ "$cycles" =~ ^[0-9]+$ ]] || usage
[[ "$cameras" =~ ^[1-8]$ ]] || usage
[[ "$cycle_time" =~ ^[0-9]+([.][0-9]+)?$ ]] || usage
[[ "$fault_every" =~ ^[0-9]+$ ]] || usage

build=$PWD/${MM_RUN_BUILD_DIR:-build}
bash tools/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target mouldmonitor mkworkdir workdir_template ioboardsim
exec bash tools/simulate.sh --build-dir "$build" --workdir work --cycles "$cycles" --cameras "$cameras" \
  --cycle-time "$cycle_time" --fault-every "$fault_every"
