#!/usr/bin/env bash
# Runs the simulated moulding machine with the monitor from a build: lays out
# a fresh working directory taught for the simulation, starts the IO board
# simulator on a pseudo-terminal playing the machine, then the monitor with
# simulated cameras filming it. Without a display the monitor runs on Qt's
# offscreen platform, prints one status line per cycle and keeps
# <workdir>/screenshot.png current. Ctrl+C stops everything started here.
#
#   --build-dir D     the build to run (default ./build)
#   --workdir W       working directory, emptied first (default ./work)
#   --cycles N        machine cycles to play, then stop (default 0: until Ctrl+C)
#   --cameras N       simulated cameras, 1..8 (default 2)
#   --cycle-time S    seconds per machine cycle (default 4)
#   --fault-every N   a planted fault every N-th cycle (default 25, 0: none)
#   --operator O      who releases an alarm in the region editor after the safety
#                     door: "editor" (the simulated operator presses the buttons,
#                     default) or "none" (whoever sits at the screen)
#   --plant-link      switch the plant link on (camera video, 20 frames/s): the
#                     monitor runs in network and IPC namespaces of its own (needs
#                     root) so its port 8890 and shared memory stay private, and
#                     starts the reference client, which logs what it receives in
#                     <workdir>/cnt_net/cnt_log_client/received.jsonl
#
# The machine's log ("cycle 12: clamping released", "safety door opened", ...)
# goes to the terminal and to <workdir>/ioboardsim.log, the monitor's status
# lines to the terminal and to <workdir>/monitor.log.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$PWD/build
work=$PWD/work
cycles=0
cameras=2
cycle_time=4
fault_every=25
operator=editor
plant_link=0
usage() {
  echo "usage: $0 [--build-dir D] [--workdir W] [--cycles N] [--cameras 1..8]" \
       "[--cycle-time S] [--fault-every N] [--operator editor|none] [--plant-link]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  if [ "$1" = --plant-link ]; then
    plant_link=1
    shift
    continue
  fi
  [ $# -ge 2 ] || usage
  case "$1" in
    --build-dir) build=$(realpath -m "$2") ;;
    --workdir) work=$(realpath -m "$2") ;;
    --cycles) cycles=$2 ;;
    --cameras) cameras=$2 ;;
    --cycle-time) cycle_time=$2 ;;
    --fault-every) fault_every=$2 ;;
    --operator) operator=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[[ "$cycles" =~ ^[0-9]+$ ]] || usage
[[ "$cameras" =~ ^[1-8]$ ]] || usage
[[ "$cycle_time" =~ ^[0-9]+([.][0-9]+)?$ ]] || usage
[[ "$fault_every" =~ ^[0-9]+$ ]] || usage
[[ "$operator" =~ ^(editor|none)$ ]] || usage

# A fresh working directory: the simulation starts from a taught, empty history.
rm -rf "$work"
mkdir -p "$work"

# Without a display: Qt's offscreen platform with a screen of a 1280 x 800 panel.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat > "$work/offscreen.json" <<'JSON'
{ "screens": [ { "name": "panel", "x": 0, "y": 0, "width": 1280, "height": 800,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
JSON
  export QT_QPA_PLATFORM="offscreen:configfile=$work/offscreen.json"
fi

pids=()
stop_all() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# Regions and templates of every simulated camera, taught from the scene.
"$build/tools/mkworkdir/mkworkdir" simulate "$build/workdir-template" "$work" \
  --cameras "$cameras" --state machine.state
sed -i "s/^release=.*/release=$operator/" "$work/simulation.ini"
isolate=()
if [ "$plant_link" = 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "--plant-link needs root (namespaces)" >&2; exit 2; }
  sqlite3 "$work/PARAM.db" "update sysparam set value='1 2 3 0 0 6 1 10000' where name='CntNet';
    update sysparam set value='sim' where name='CntNet_UseName';
    update sysparam set value='Simulated part' where name='CntNet_ProName'"
  sed -i 's/^snapshot_seconds = .*/snapshot_seconds = 2/' "$work/cnt_net/client.conf"
  isolate=(unshare --net --ipc sh -c 'ip link set lo up && exec "$0" "$@"')
fi
polarity=$(sed -n 's/^polarity="\{0,1\}\([0-9,]*\)"\{0,1\}$/\1/p' "$work/simulation.ini")

# The machine: its first output line is the terminal the monitor opens. Like a
# machine set up for a mould monitor, it waits 300 ms after "Open" and "Back"
# before it takes the permissions as given. It stands idle until the monitor
# is ready; its commands come through a pipe that this script holds open.
mkfifo "$work/machine.cmd"
exec 3<>"$work/machine.cmd"
"$build/tools/ioboardsim/ioboardsim" --idle --cycles "$cycles" --cycle-time "$cycle_time" \
  --dwell 300 --fault-every "$fault_every" --door-after 3000 --door-open 1500 \
  --polarity "${polarity:-0,0,0}" --state "$work/machine.state" <&3 \
  > >(tee "$work/ioboardsim.log") &
pids+=($!)
for _ in $(seq 200); do
  [ -s "$work/ioboardsim.log" ] && break
  sleep 0.05
done
pty=$(head -n 1 "$work/ioboardsim.log")
[[ "$pty" == /dev/* ]] || { echo "the IO board simulator did not start" >&2; exit 1; }
printf '\n[io]\ndevice=%s\n' "$pty" >> "$work/simulation.ini"

# MM_MONITOR_WRAPPER runs the monitor under a tool (e.g. "heaptrack -o /tmp/m").
read -r -a wrapper <<<"${MM_MONITOR_WRAPPER:-}"
(cd "$work" && exec "${isolate[@]}" "${wrapper[@]}" "$build/app/mouldmonitor") \
  > >(tee "$work/monitor.log") &
pids+=($!)

# The operator starts the machine once the monitor watches it.
for _ in $(seq 1200); do
  grep -q '^monitor ready' "$work/monitor.log" 2>/dev/null && break
  kill -0 "${pids[1]}" 2>/dev/null || break
  sleep 0.1
done
grep -q '^monitor ready' "$work/monitor.log" 2>/dev/null ||
  { echo "the monitor did not come up" >&2; exit 1; }
echo "machine run" >&3

# With a number of cycles the machine ends the run (the monitor reports the
# last cycle a moment later); otherwise whichever stops first.
if [ "$cycles" -gt 0 ]; then
  wait "${pids[0]}" || true
  sleep 1
else
  wait -n "${pids[@]}" || true
fi
