#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) in build/fuzz and runs one of them.
#   tools/fuzz.sh content|settings [SECONDS]   (default 60)
# New inputs found go to build/fuzz/corpus-<target>/; the seed corpus in bench/fuzz/corpus/<target>/
# is read, never written. Crashing inputs are written to build/fuzz/ as crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:?usage: tools/fuzz.sh content|settings [SECONDS]}
seconds=${2:-60}
case "$which" in
  content) target=ContentFuzz ;;
  settings) target=SettingsFuzz ;;
  *) echo "unknown target '$which' (content or settings)" >&2; exit 2 ;;
esac
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DEGGTRAIN_FUZZ=ON >/dev/null
ninja -C build/fuzz -j "${JOBS:-4}" "$target"
mkdir -p "build/fuzz/corpus-$which"
cd build/fuzz
exec "./$target" -jobs=1 -workers=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -max_len=65536 -print_final_stats=1 "corpus-$which" "../../bench/fuzz/corpus/$which"
