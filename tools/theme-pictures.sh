#!/usr/bin/env bash
# Renders the win screen's unlock pictures: for every colour theme in assets/Themes, a small
# off-screen picture of a level's road in that theme, with the interface hidden, written to
# assets/Sprites/Theme<Name>.png. Each picture comes from a copy of the content whose main scene
# plays only that theme, seen from the start of its road.
#
# usage: tools/theme-pictures.sh [SIZE]   (default 400: SIZE x SIZE pixels)
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-400}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target eggtrain
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
content="$work/content"
mkdir -p "$content/scenes/parts"
for entry in assets/*; do
  [ "$(basename "$entry")" = scenes ] || ln -s "$PWD/$entry" "$content/$(basename "$entry")"
done
# The main scene as it is; the two parts below are written anew for each theme.
for entry in assets/scenes/*.json assets/scenes/parts/*.json; do
  ln -s "$PWD/$entry" "$content/${entry#assets/}"
done
rm "$content/scenes/parts/ThemeLists.json" "$content/scenes/parts/UI.json"
for theme in assets/Themes/*.json; do
  name=$(basename "$theme" .json)
  python3 - "$name" "$content/scenes/parts" <<'EOF'
import json, sys
name, out = sys.argv[1], sys.argv[2]
pool = json.load(open("assets/scenes/parts/ThemeLists.json"))
for comp in pool["components"]:
    # Every theme list plays this colour theme, on a road of a few pieces.
    for theme_list in comp.get("levelThemePool", []):
        theme_list["themeList"] = ["Themes/" + name]
        theme_list["levels"] = [{"poolType": "PoolTypeA", "levelLength": 5}]
        theme_list["loopLevelIntervals"] = [[0, 0]]
json.dump(pool, open(out + "/ThemeLists.json", "w"))
# The picture is of the road alone.
ui = json.load(open("assets/scenes/parts/UI.json"))
ui["components"].append({"type": "UIGroup", "opacity": 0})
json.dump(ui, open(out + "/UI.json", "w"))
EOF
  rm -rf "$work/data"
  out="assets/Sprites/Theme$name.png"
  # The boot screen holds the first 241 frames; the road is shown 90 frames after it hands over.
  build/release/eggtrain --screenshot "$out" --frames $((241 + 90)) --seed 1 --window "${size}x${size}" \
    --assets "$content" --data-dir "$work/data" >/dev/null 2>&1 || { echo "theme-pictures.sh: $name failed" >&2; exit 1; }
  echo "$out"
done
