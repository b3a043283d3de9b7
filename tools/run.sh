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
#   --operator O      "editor": a simulated operator releases alarms in the region
#                     editor after the safety door (default); "none": you do
#
# The machine's log ("cycle 12: clamping released", "safety door opened", ...)
# goes to the terminal and to work/ioboardsim.log; the monitor prints one
# status line per cycle (also in work/monitor.log) and keeps
# work/screenshot.png current. tools/simulate.sh runs an existing build.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$PWD/${MM_RUN_BUILD_DIR:-build}
bash tools/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target mouldmonitor mkworkdir workdir_template ioboardsim
exec bash tools/simulate.sh --build-dir "$build" --workdir work "$@"
