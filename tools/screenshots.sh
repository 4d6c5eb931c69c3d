#!/usr/bin/env bash
# Renders the fixed set of pictures in docs/screenshots/ off-screen (no display or GPU needed): the
# bot plays seed 1 and each picture is taken at a known frame of that run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target eggtrain
out=docs/screenshots
mkdir -p "$out"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# name frame [arguments]: the bot's run of seed 1 reaches each moment at that frame.
shots=(
  "before-game 30"
  "in-game 2250 --autoplay"
  "crack 3372 --autoplay"
  "end-of-road 1960 --autoplay"
  "loop 330 --autoplay --pieces Loop"
  "spiral 360 --autoplay --pieces Spiral"
  "bridge 230 --autoplay --pieces EggRow,Bridge"
)
for shot in "${shots[@]}"; do
  read -r name frame extra <<<"$shot"
  rm -rf "$data"/*
  # shellcheck disable=SC2086
  build/release/eggtrain --screenshot "$out/$name.png" --frames "$frame" --seed 1 \
    --data-dir "$data" $extra >/dev/null 2>&1 || { echo "screenshots.sh: $name failed" >&2; exit 1; }
  echo "$out/$name.png"
done
