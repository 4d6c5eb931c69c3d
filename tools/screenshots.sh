#!/usr/bin/env bash
# Renders the fixed set of pictures in docs/screenshots/ off-screen (no display or GPU needed). Each
# picture is taken at a known frame of a run with seed 1: the bot's play, or a short script from
# stored progress (a finger taps the start area at frame 20, then holds or the level fails), so that
# the screens show the moments they are meant to.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target eggtrain
out=docs/screenshots
mkdir -p "$out"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# shot NAME FRAME SETTINGS [ARGUMENTS...]: SETTINGS is the stored progress the run starts from.
shot() {
  local name=$1 frame=$2 settings=$3
  shift 3
  rm -rf "${data:?}"/*
  echo "$settings" >"$data/settings.json"
  build/release/eggtrain --screenshot "$out/$name.png" --frames "$frame" --seed 1 --data-dir "$data" "$@" \
    >/dev/null 2>&1 || { echo "screenshots.sh: $name failed" >&2; exit 1; }
  echo "$out/$name.png"
}
fresh='{}'
# The first theme's one-piece road, with levels 3 and 6 to be played: the win at frame 178 fills the
# unlock panel from 20 to 40 per cent, and from 80 to 100 per cent with the new theme's flash.
short() { echo "{\"int\": {\"Level\": $1, \"themeLevelIndex\": 0, \"bonusLevelIndex\": 0}}"; }
run="tap@20:540,300,hold@25"
shot before-game 30 '{"int": {"Level": 3}}'
shot in-game 1300 "$fresh" --autoplay
shot crack 1689 "$fresh" --autoplay
shot end-of-road 2860 "$fresh" --autoplay
shot win-filling 215 "$(short 2)" --script "$run"
shot win-unlocked 250 "$(short 5)" --script "$run"
shot fail 90 '{"int": {"Level": 1}}' --script "tap@20:540,300,fail@40"
