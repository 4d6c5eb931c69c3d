#!/usr/bin/env bash
# Renders the fixed set of pictures in docs/screenshots/ off-screen (no display or GPU needed): the
# bot plays seed 1 and each picture is taken at a known frame of that run. The in-game pictures give
# the train 28 starting eggs (--train-eggs), so that a long train and the spinner ahead are in view,
# and there is one of them per colour theme in assets/Themes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target eggtrain -j 4
out=docs/screenshots
mkdir -p "$out"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# The boot screen keeps its logo up for its minimum time, then fades and hands over: the main scene's
# first frame is frame 242 ("scene 1 (scenes/Main) is active from frame 242" in the log).
boot=241
# name frame [arguments]: the bot's run of seed 1 reaches each moment at that frame.
shots=(
  "boot 120"
  "before-game $((boot + 30))"
  "in-game $((boot + 440)) --autoplay --train-eggs 28"
  "crack $((boot + 3372)) --autoplay"
  "end-of-road $((boot + 1960)) --autoplay"
)
for theme in assets/Themes/*.json; do
  name=$(basename "$theme" .json)
  shots+=("theme-$name $((boot + 440)) --autoplay --train-eggs 28 --theme $name")
done
for shot in "${shots[@]}"; do
  read -r name frame extra <<<"$shot"
  rm -rf "$data"/*
  # shellcheck disable=SC2086
  build/release/eggtrain --screenshot "$out/$name.png" --frames "$frame" --seed 1 \
    --data-dir "$data" $extra >/dev/null 2>&1 || { echo "screenshots.sh: $name failed" >&2; exit 1; }
  echo "$out/$name.png"
done
