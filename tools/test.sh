#!/usr/bin/env bash
# Installs what is missing, builds everything twice (optimised, and with ASan+UBSan) and runs the
# whole test suite on both builds; then the web build: its suites under node and the page's smoke
# test in headless Chromium (tools/web.sh --test).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)
for cfg in release asan; do
  if [ "$cfg" = asan ]; then
    extra=(-DCMAKE_BUILD_TYPE=Debug -DEGGTRAIN_SANITIZE=ON -DEGGTRAIN_BENCH=OFF)
  else
    extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  fi
  cmake -S . -B "build/$cfg" -G Ninja "${extra[@]}" >/dev/null
  cmake --build "build/$cfg" -j "$jobs"
  echo "== tests ($cfg)"
  ctest --test-dir "build/$cfg" --output-on-failure -j "$jobs" --timeout 300
done
echo "== web"
tools/web.sh --test
