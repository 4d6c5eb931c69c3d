#!/usr/bin/env bash
# The web build: installs what is missing, builds the page into build/web/ and serves it on
# http://127.0.0.1:${PORT:-8000}/ (MIME types for wasm, gzip when the browser takes it).
#   tools/web.sh              build and serve
#   tools/web.sh --build      only build
#   tools/web.sh --node ARGS  run the program under node with ARGS (headless runs: the bot, figures)
#   tools/web.sh --tests ARGS run the game and engine test suites under node (GoogleTest ARGS)
#   tools/web.sh --test       build, run the suites under node, then the smoke test in headless
#                             Chromium (what tools/test.sh runs)
#   tools/web.sh --figures    download size, start-up and frame rate in headless Chromium, and the
#                             headless bot under node against the native program in one run
# The libraries are compiled once into build/web-deps (tools/web/deps.sh); later builds reuse them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mode=serve
case "${1:-}" in
  --build) mode=build; shift ;;
  --node) mode=node; shift ;;
  --tests) mode=tests; shift ;;
  --test) mode=test; shift ;;
  --figures) mode=figures; shift ;;
  --help|-h) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
jobs=${EGGTRAIN_JOBS:-$(nproc)}
# emscripten 3.1.6's optimising link runs its JavaScript tools on node, which need Debian's acorn.
export NODE_PATH=/usr/share/nodejs
cmake_dir=$root/build/web-cmake
# Cases of the suites that cannot run under node, and why:
# - they start another program (the game, levelnames, splinetool, themetool, spritetool, meshtool
#   checks that run the program, the scene generators): a WebAssembly module under node starts no
#   processes;
# - they need what emscripten's file system does not have: pipes, hard links, fork() to kill a save
#   half-way, an I/O error injected into a write;
# - SDL's disk audio driver and the desktop notifications' worker run a thread (the build has none);
# - the committed meshes rebuilt byte for byte: the web's libm differs from glibc's in the last bits
#   of some results (same-seed play stays identical, as the bot's summary shows).
# The renderer's and interface's drawing tests skip themselves (node has no GL); the smoke test draws
# the game on WebGL 2 instead.
node_exclusions=(
  'HeadlessRunTest.*' 'CommandLine.*' 'WindowRunTest.*' 'PlayReport.ABotRunsReportAddsUpToItsSummaries'
  'PlayReport.AnUnwritableTargetIsRefusedBeforeTheRun' 'LevelNamesTool.*' 'SceneGenerators.*' 'SplineToolTest.*' 'ThemeToolTest.*'
  'TexturesTest.*' 'DurableFileTest.BackupIsALinkWhereLinksWorkAndACopyWhereTheyDoNot'
  'DurableFileTest.OtherLinkErrorsFailAndLeaveCurrentAlone' 'LocalNotificationsTest.AKilledSaveLeavesTheOldOrTheNewList'
  'LogFileTest.APipeOrFolderIsRefusedWithoutBlocking' 'SettingsCrashTest.*'
  'SettingsTest.PipesInTheDataDirectoryAreRefusedWithoutBlocking' 'DiskAudioTest.*'
  'MeshBuildersTest.CommittedMeshesMatchTheirParameterFiles' 'PlayAuditRun.*'
  'DurableFileTest.AppendTakesRegularFilesOnlyAndRotatesAtItsCap' 'ImageDecodeTest.HugeClaimsPipesAndJunkAreRefusedBeforeDecoding'
  'MeshIOTest.ExternalBuffersStayInsideTheContentFolder'
  'LocalNotificationsTest.ASlowDesktopHoldsUpNoFrameAndTheListIsSavedAsEachIsShown'
  'RunReplayTest.ABotRunInAWindowReplaysHeadlessAndInAWindow'
)
node_filter="-$(IFS=:; echo "${node_exclusions[*]}")"

smoke() {
  # Debian's npm unless node came with its own.
  command -v npm >/dev/null || tools/deps.sh webnpm
  # playwright-core drives Debian's chromium; its version is pinned by the lockfile.
  (cd tools/web/smoke && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
  node tools/web/smoke/browser.js "$@"
}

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
    # Brought up to date first; what the build says goes to stderr, the program's output is its own.
    build --target eggtrain-node >&2
    exec node --no-experimental-fetch "$cmake_dir/eggtrain-node.js" "$@"
    ;;
  tests)
    build --target eggtrain_tests >&2
    exec node --no-experimental-fetch "$cmake_dir/eggtrain_tests.js" "$@"
    ;;
  test)
    start=$SECONDS
    build
    echo "== web: game and engine suites under node"
    status=0
    node --no-experimental-fetch "$cmake_dir/eggtrain_tests.js" --gtest_brief=1 --gtest_filter="$node_filter" || status=1
    echo "== web: smoke test in headless Chromium"
    smoke smoke build/web || status=1
    echo "== web: done in $((SECONDS - start)) s"
    exit $status
    ;;
  figures)
    build
    echo "== download (bytes, and gzip -9 as served)"
    for f in build/web/eggtrain.wasm build/web/eggtrain.js build/web/eggtrain.data build/web/index.html build/web/page.js; do
      printf '%-26s %9d %9d\n' "$(basename "$f")" "$(stat -c %s "$f")" "$(gzip -9 -c "$f" | wc -c)"
    done | awk '{ print; raw += $2; gz += $3 } END { printf "%-26s %9d %9d\n", "total", raw, gz }'
    echo "== headless bot, 20 levels, seed 1: native, then under node"
    [ -x build/release/eggtrain ] || { echo "build the native release first (build/release)"; exit 1; }
    for program in "build/release/eggtrain" "node --no-experimental-fetch $cmake_dir/eggtrain-node.js"; do
      data=$(mktemp -d)
      $program --headless --autoplay --levels 20 --seed 1 --data-dir "$data" 2>/dev/null | grep '^autoplay:'
      rm -rf "$data"
    done
    echo "== headless Chromium"
    smoke bench build/web
    ;;
  serve)
    build
    exec node tools/web/serve.js build/web "${PORT:-8000}"
    ;;
esac
