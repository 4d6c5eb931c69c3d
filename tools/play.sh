#!/usr/bin/env bash
# Installs what is missing, builds the game and runs it. With no arguments it opens the window at the
# before-game screen (hold the mouse button, a finger or Space to run; F1 shows the developer
# overlay); without a display the headless bot plays instead. Extra arguments go to the game
# (--headless, --autoplay, --window WxH, --fullscreen, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target eggtrain
if [ $# -eq 0 ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "play.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset); the headless bot plays instead"
    set -- --headless --autoplay --levels 10
  fi
fi
exec build/release/eggtrain "$@"
