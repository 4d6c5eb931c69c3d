#!/usr/bin/env bash
# Renders the fixed set of pictures in docs/screenshots/ off-screen (no display or GPU needed). Each
# picture is taken at a known frame of a run with seed 1: the bot's play, or a short script from
# stored progress (a finger taps the start area, then holds or the level fails), so that the screens
# show the moments they are meant to. The in-game pictures give the train 28 starting eggs
# (--train-eggs), so that a long train and the spinner ahead are in view, and there is one of them per
# colour theme in assets/Themes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target eggtrain >/dev/null
out=docs/screenshots
mkdir -p "$out"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# The boot screen keeps its logo up for its minimum time, then fades and hands over: the main scene's
# first frame is frame 242 ("scene 1 (scenes/Main) is active from frame 242" in the log).
boot=241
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
# The first theme's short road, with levels 3 and 6 to be played: the win fills the unlock panel
# from 20 to 40 per cent, and from 80 to 100 per cent with the new theme's flash.
short() { echo "{\"int\": {\"Level\": $1, \"themeLevelIndex\": 0, \"bonusLevelIndex\": 0}}"; }
tap=$((boot + 20))
run="tap@$tap:540,300,hold@$((tap + 5))"
shot boot 120 "$fresh"
shot before-game $((boot + 30)) '{"int": {"Level": 3}}'
shot in-game $((boot + 440)) "$fresh" --autoplay --train-eggs 28
# With 28 eggs the bot's first crack comes at frame 1376 and its first win at frame 2124.
shot crack 1381 "$fresh" --autoplay --train-eggs 28
shot end-of-road 2105 "$fresh" --autoplay --train-eggs 28
# A level won at frame 260 (whatever its road's length): the panel shows half a second later and fills
# for about a second.
won="start@250,win@260"
shot win-filling 320 "$(short 2)" --script "$won"
shot win-unlocked 370 "$(short 5)" --script "$won"
# A win at 20 per cent after a full panel in the same session: no unlock glow or label.
shot win-after-full 560 "$(short 5)" --script "start@250,win@260,continue@420,start@430,win@440"
# The coins after a level won with 12 eggs: the bank counted up from 40 to 52.
shot win-coins 380 '{"int": {"Level": 2, "themeLevelIndex": 0, "bonusLevelIndex": 0, "Coins": 40}}' --script "$won" \
  --train-eggs 12
# A bonus level's before-game screen with its banner.
shot bonus-level $((boot + 39)) '{"int": {"Level": 4, "bonusLevelIndex": 1, "themeLevelIndex": 4}}'
# The continue button under a finger (sunk by its edge).
shot button-pressed 380 "$(short 2)" --script "$won,tap@380:540,330"
shot fail $((boot + 90)) '{"int": {"Level": 1}}' --script "tap@$tap:540,300,fail@$((tap + 20))"
# Stunt pieces on their own (--pieces).
shot loop $((boot + 330)) "$fresh" --autoplay --pieces Loop
shot spiral $((boot + 360)) "$fresh" --autoplay --pieces Spiral
shot bridge $((boot + 230)) "$fresh" --autoplay --pieces EggRow,Bridge
# The themes along the progression, each at its first level with its own pools, palettes and decor.
t=0
for name in Meadow Sunset Desert Frost Night Candy Ocean Autumn; do
  shot "progression-$((t + 1))-$name" $((boot + 440)) \
    "{\"int\": {\"Level\": $((t == 0 ? 0 : 5 * t - 4)), \"bonusLevelIndex\": $t, \"themeLevelIndex\": 0}}" \
    --autoplay --train-eggs 28
  t=$((t + 1))
done
for theme in assets/Themes/*.json; do
  name=$(basename "$theme" .json)
  shot "theme-$name" $((boot + 440)) "$fresh" --autoplay --train-eggs 28 --theme "$name"
done
# Every palette's road on one sheet, named.
labels=()
for f in "$out"/theme-*.png; do
  n=$(basename "$f" .png)
  labels+=(-label "${n#theme-}" "$f")
done
montage "${labels[@]}" -tile 5x -geometry 180x320+3+3 -font /usr/share/fonts/truetype/lato/Lato-Bold.ttf \
  -pointsize 16 -depth 8 "$out/roads.png"
echo "$out/roads.png"
