#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) in build/fuzz and runs one of them.
#   tools/fuzz.sh content|settings [SECONDS]   (default 60)
# New inputs found go to build/fuzz/run-<target>/corpus/; the seed corpus in bench/fuzz/corpus/<target>/
# is read, never written. Crashing inputs are written to build/fuzz/run-<target>/ as crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:?usage: tools/fuzz.sh content|settings [SECONDS]}
seconds=${2:-60}
case "$which" in
  content) target=ContentFuzz ;;
  settings) target=SettingsFuzz ;;
  *) echo "unknown target '$which' (content or settings)" >&2; exit 2 ;;
esac
tools/deps.sh fuzz
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DEGGTRAIN_FUZZ=ON >/dev/null
ninja -C build/fuzz -j "${JOBS:-4}" "$target"
# Each target runs in a folder of its own: with -jobs libFuzzer writes its log (fuzz-0.log) there.
mkdir -p "build/fuzz/run-$which/corpus"
cd "build/fuzz/run-$which"
"../$target" -jobs=1 -workers=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -max_len=65536 -print_final_stats=1 corpus "../../../bench/fuzz/corpus/$which" || status=$?
cat fuzz-0.log
exit "${status:-0}"
