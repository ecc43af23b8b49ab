#!/usr/bin/env bash
# The programs' e2e table with the machine held at three times its cores by busy loops: the
# table runs `runs` times over, three of its tests at a time, and each run's passes, failures
# and key-up-to-text figures are printed. Not a CI test: it loads the whole machine on purpose.
#
#   bench/e2e/programs_under_load.sh <build folder> [runs (3)] [tests (e2e_programs_|e2e_two_monitors)]
#
# The busy loops run at the priority of this script and end with it (by their own process ids).
set -euo pipefail
build="${1:?usage: $0 <build folder> [runs] [tests regex]}"
runs="${2:-3}"
tests="${3:-e2e_programs_|e2e_two_monitors}"
cores="$(nproc)"
loops=()
stop_loops() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_loops EXIT
for ((i = 0; i < 3 * cores; i++)); do
  (while :; do :; done) &
  loops+=("$!")
done
echo "$((3 * cores)) busy loops on $cores cores; $runs runs of: $tests, 3 at a time"
sleep 5
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
for ((run = 1; run <= runs; run++)); do
  log="$(mktemp)"
  started=$(date +%s)
  if ctest --test-dir "$build" -R "$tests" -j3 -V >"$log" 2>&1; then result=passed; else result=FAILED; status=1; fi
  took=$(($(date +%s) - started))
  passed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$log" || true)
  failed=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*(Failed|Timeout)' "$log" | sed -E 's/.*Test +#[0-9]+: ([^ ]+).*/\1/' | tr '\n' ' ' || true)
  echo "run $run: $result in ${took}s, $passed passed${failed:+, failed: $failed}; load $(cut -d' ' -f1 /proc/loadavg)"
  # Each landed row's key release to text, and where a program's memory went.
  grep -hoE '\[key-up to text\] [^:]+: [0-9]+ ms' "$log" |
    sed -E 's/^\[key-up to text\] ([^ ]+) \/ [^:]*: ([0-9]+) ms$/\1 \2/' | sort -k1,1 -k2,2n |
    awk '$1 != name { if (name != "") print_row(); name = $1; n = 0 } { v[++n] = $2 } END { if (name != "") print_row() }
      function print_row() { printf "  %-22s p50 %5d ms  max %5d ms  (%d rows)\n", name, v[int((n + 1) / 2)], v[n], n }'
  grep -hoE '\[memory\] .*' "$log" | sed -E 's/^/  /' || true
  rm -f "$log"
done
exit "$status"
