#!/usr/bin/env bash
# The main job in small: the simulated machine plays six cycles with a part
# left in a cavity in the third and a short shot in the sixth. The machine's
# log must show clamping released on the good cycles, withheld with the alarm
# on the faulty ones, and released again after the safety door; the monitor's
# status lines must agree, and so must the production statistics.
set -uo pipefail
build=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

timeout 300 bash "$src/tools/simulate.sh" --build-dir "$build" --workdir "$tmp/work" \
  --cycles 6 --cameras 2 --cycle-time 1.5 --fault-every 3 > "$tmp/out.txt" 2>&1
machine=$tmp/work/ioboardsim.log
monitor=$tmp/work/monitor.log

failed=0
expect() {  # expect <file> <extended regex> <what>
  if ! grep -Eq "$2" "$1"; then
    echo "missing: $3 ($2)"
    failed=1
  fi
}
refuse() {
  if grep -Eq "$2" "$1"; then
    echo "unexpected: $3 ($2)"
    failed=1
  fi
}
expect "$machine" "cycle 1: clamping released" "first cycle released"
expect "$machine" "cycle 2: clamping released" "second cycle released"
refuse "$machine" "cycle [1245]: .*withheld" "good cycles withheld"
expect "$machine" "cycle 3: clamping withheld, alarm on, machine stopped" "fault stops the machine"
expect "$machine" "safety door opened" "the operator opens the door"
expect "$machine" "cycle 3: clamping released" "released after the door"
expect "$machine" "cycle 6: clamping withheld, alarm on, machine stopped" "short shot stops it"
expect "$machine" "cycle 6: clamping released" "released after the short shot"
expect "$machine" "machine finished after 6 cycles" "all cycles played"
expect "$monitor" "^cycle 1 \| det0 OK OK \| det1 OK OK \| Clmp=0 .*\| no alarm$" "status of a good cycle"
expect "$monitor" "^cycle 3 \| .*det1 OK NG .*Clmp=1 .*Alrm=1 .*\| ALARM$" "status of the alarm"
expect "$monitor" "^cycle 4 \| .*\| no alarm$" "status of a cycle after the release"
expect "$monitor" "^cycle 6 \| det0 NG OK \| .*Alrm=1 .*\| ALARM$" "status of the product alarm"
# every NG that stopped the machine keeps its picture, stamped with its release
for det in 1 2; do
  if ! find "$tmp/work/alarmimage" -path "*/detect$det/NG/*.jpg" -size +1k | grep -q .; then
    echo "missing: kept NG picture of detection $det"
    failed=1
  fi
done
# the statistics count every camera's first verdict of each detection of a
# cycle (a re-detection after the release is the same result)
expected=$(awk -F' [|] ' '/^cycle [0-9]+ /{
    split($1, c, " ")
    for (i = 2; i <= NF; ++i) {
      if ($i !~ /^det[0-9] /) continue
      n = split($i, v, " "); d = substr(v[1], 4)
      if ((c[2], d) in seen) continue
      seen[c[2], d] = 1
      for (k = 2; k <= n; ++k) count["C" (k - 2) "_D" d " " v[k]]++
    }
  } END { for (x in count) print x, count[x] }' "$monitor" | sort)
counted=$(for f in "$tmp/work/ResStatistics.db" "$tmp/work"/ResStatistics/*.db; do
    [ -f "$f" ] && sqlite3 -separator ' ' "$f" \
      "select name, value1, value2 from resstatistics where name not like '%8%'"
  done | awk '{ for (i = 2; i <= 25; ++i) ok[$1] += $i; for (i = 26; i <= 49; ++i) ng[$1] += $i }
    END { for (x in ok) { if (ok[x]) print x, "OK", ok[x]; if (ng[x]) print x, "NG", ng[x] } }' | sort)
if [ "$expected" != "$counted" ]; then
  echo "statistics differ from the status lines:"
  diff <(echo "$expected") <(echo "$counted")
  failed=1
fi
if [ ! -s "$tmp/work/screenshot.png" ]; then
  echo "missing: screenshot"
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "--- machine"; cat "$machine"; echo "--- monitor"; cat "$monitor"
  echo "--- diagnostic log"
  cat "$tmp/work"/cnt_net/cnt_log_app/*.INFO 2>/dev/null | grep -v '^Log\|^Running' | tail -n 40
  echo "--- operation record"
  sqlite3 "$tmp/work/RECORD.db" "select * from record" 2>/dev/null | tail -n 20
  # the whole working directory (screenshot included) for a closer look
  keep=${TMPDIR:-/tmp}/mainjob-smoke-failed
  rm -rf "$keep" && cp -r "$tmp/work" "$keep" && echo "kept in $keep"
fi
exit "$failed"
