#!/usr/bin/env bash
# A long bot run under ASan+UBSan, sampling the process's resident memory as it goes, to show that
# memory stays flat over many levels and that the run is clean.
#   tools/soak.sh [LEVELS] [SEED]        (default 1000 levels, seed 1)
# Builds build/soak (optimised, with sanitizers), prints one line per sample (seconds, levels
# started, resident MiB), then the peak of each tenth of the run and the bot's summary. Exits non-zero
# when the run fails or a sanitizer reports anything.
set -euo pipefail
cd "$(dirname "$0")/.."
levels=${1:-1000}
seed=${2:-1}
cmake -S . -B build/soak -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEGGTRAIN_SANITIZE=ON \
  -DEGGTRAIN_BENCH=OFF >/dev/null
ninja -C build/soak -j "${JOBS:-4}" eggtrain >/dev/null
data=$(mktemp -d)
out="$data/run.out"
trap 'rm -rf "$data"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
start=$(date +%s)
build/soak/eggtrain --headless --autoplay --levels "$levels" --seed "$seed" --data-dir "$data" >"$out" 2>&1 &
pid=$!
samples="$data/samples"
: >"$samples"
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  if [ -n "$rss" ]; then
    started=$(grep -c '^INFO LevelScript: level ' "$out" || true)
    now=$(( $(date +%s) - start ))
    echo "$now $started $(( rss / 1024 ))" >>"$samples"
    printf 'sample: %5ss, %4s levels started, %4s MiB\n' "$now" "$started" "$(( rss / 1024 ))"
  fi
  sleep "${INTERVAL:-10}"
done
status=0
wait "$pid" || status=$?
echo "== peak resident MiB per tenth of the run (by levels started)"
awk -v total="$levels" '{ tenth = int($2 * 10 / (total + 1)); if ($3 > peak[tenth]) peak[tenth] = $3 }
  END { for (t = 0; t < 10; ++t) if (t in peak) printf "  levels %4d-%4d: %d MiB\n", t * total / 10, (t + 1) * total / 10, peak[t] }' \
  "$samples"
echo "== $(( $(date +%s) - start )) s, exit status $status"
grep -E '^autoplay: ' "$out" || true
reports=$(grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$out" || true)
errors=$(grep -c '^ERROR ' "$out" || true)
echo "sanitizer reports: $reports, game errors logged: $errors"
if [ "$reports" != 0 ]; then grep -E -A20 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$out" | head -60; fi
[ "$status" = 0 ] && [ "$reports" = 0 ]
