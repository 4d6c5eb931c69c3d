#!/usr/bin/env bash
# The web build: installs what is missing, builds the page into build/web/ and serves it on
# http://127.0.0.1:${PORT:-8000}/ (MIME types for wasm, gzip when the browser takes it).
#   tools/web.sh              build and serve
#   tools/web.sh --build      only build
#   tools/web.sh --node ARGS  run the program under node with ARGS (headless runs: the bot, figures)
#   tools/web.sh --tests ARGS run the game and engine test suites under node (GoogleTest ARGS)
# The libraries are compiled once into build/web-deps (tools/web/deps.sh); later builds reuse them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mode=serve
case "${1:-}" in
  --build) mode=build; shift ;;
  --node) mode=node; shift ;;
  --tests) mode=tests; shift ;;
  --help|-h) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
jobs=${EGGTRAIN_JOBS:-$(nproc)}
# emscripten 3.1.6's optimising link runs its JavaScript tools on node, which need Debian's acorn.
export NODE_PATH=/usr/share/nodejs
cmake_dir=$root/build/web-cmake

build() {
  tools/deps.sh
  tools/deps.sh web
  tools/web/deps.sh
  if [ ! -f "$cmake_dir/build.ninja" ]; then
    emcmake cmake -S . -B "$cmake_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$cmake_dir" -j "$jobs" "$@"
  cp tools/web/page/* build/web/
}

case $mode in
  build) build ;;
  node)
    [ -f "$cmake_dir/eggtrain-node.js" ] || build --target eggtrain-node
    exec node --no-experimental-fetch "$cmake_dir/eggtrain-node.js" "$@"
    ;;
  tests)
    [ -f "$cmake_dir/eggtrain_tests.js" ] || build --target eggtrain_tests
    exec node --no-experimental-fetch "$cmake_dir/eggtrain_tests.js" "$@"
    ;;
  serve)
    build
    exec node tools/web/serve.js build/web "${PORT:-8000}"
    ;;
esac
