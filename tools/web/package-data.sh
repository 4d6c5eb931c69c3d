#!/usr/bin/env bash
# Packs what the page downloads: ASSETS (without the authoring sources under */src) into OUT/assets,
# the sounds as Ogg Vorbis in place of WAV (the game loads X.ogg where X.wav is absent), and the
# interface's two fonts cut to the characters the game can show, into OUT/fonts.
# usage: package-data.sh ASSETS OUT
set -euo pipefail
assets=$1
out=$2
rm -rf "$out"
mkdir -p "$out/assets" "$out/fonts"
(cd "$assets" && find . -type f ! -path '*/src/*' -exec cp --parents -t "$out/assets/" {} +)
for wav in "$out"/assets/Audio/*.wav; do
  # Quality 3 (about 110 kbit/s): the effects are short, and the music plays under them.
  sox "$wav" -C 3 "${wav%.wav}.ogg"
  rm "$wav"
done
# Printable ASCII and Latin-1: every text of the interface (level numbers, labels).
for font in Lato-Black Lato-Bold; do
  /usr/bin/python3 -m fontTools.subset "/usr/share/fonts/truetype/lato/$font.ttf" --unicodes="U+0020-007E,U+00A0-00FF" \
    --output-file="$out/fonts/$font.ttf" --no-hinting --desubroutinize --layout-features='kern'
done
touch "$out/stamp"
