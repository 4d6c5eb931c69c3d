#!/bin/sh
# Authors the colour themes of assets/Themes with themetool, as a palette author would: the sky
# gradient from its low and high colours (which gives the sky colours), then the staged colours of the
# other groups moved into the theme, and a road that stands out from the ground (see road below). The base palettes are the art direction's; each theme has two
# variants beside it, every hue turned by about 12 degrees and the lightness lifted or lowered by about
# 6 %, the obstacle colour keeping its lightness so that it keeps its contrast with the ground. Bonus is
# the palette of the bonus levels, unlike any theme's.
#
# usage: tools/author-themes.sh PATH/TO/themetool
set -eu
tool=${1:?usage: tools/author-themes.sh PATH/TO/themetool}
dir=$(dirname "$0")/../assets/Themes

# name ground decor obstacles vehicle skylow skyhigh fog heightfog
theme() {
    file="$dir/$1.json"
    "$tool" new "$file"
    "$tool" gradient "$file" "$6" "$7"
    "$tool" stage "$file" Ground "$2"
    "$tool" stage "$file" Decor "$3"
    "$tool" stage "$file" Obstacles "$4"
    "$tool" stage "$file" VehicleBody "$5"
    "$tool" stage "$file" S_RendererFog "$8"
    "$tool" stage "$file" GroundHeightFog "$9"
    top=$(road "$2")
    "$tool" stage "$file" Road "$top"
    "$tool" stage "$file" RoadSide "$(turn 0 -0.12 0 "$top")"
    "$tool" add-from-list "$file"
}

# road #GROUND: the road's top for a ground colour. The road must stand out from the ground: a
# luminance contrast of at least 1.5 as drawn (tests/levels/RoadContrastTest measures it in a
# rendered picture). The sun and the sky's ambient light brighten both by about 1.3 (clipped at
# white), which this estimate follows with a margin (1.75). A light grey is tried first on dark
# ground, a blue-grey (from the mid #9FB3C8 down) on light or mid ground such as snow, sand and grass;
# the lightest that stands out is taken.
road() {
    python3 -c '
import sys
def lum(c):
    c = c.lstrip("#")
    def lin(v):
        v = int(v, 16) / 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(c[i:i + 2]) for i in (0, 2, 4))
    return 0.2126 * r + 0.7152 * g + 0.0722 * b
def drawn(c):
    return min(1.0, 1.3 * lum(c))
def contrast(a, b):
    la, lb = drawn(a), drawn(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)
ground = sys.argv[1]
greys = ["#E4E8EC", "#D5DAE0", "#C4CBD3"]
blues = ["#9FB3C8", "#8FA3B8", "#7F93A8", "#6F8398", "#5F7388", "#506378", "#425468"]
order = greys + blues if lum(ground) < 0.3 else blues + greys
for c in order:
    if contrast(c, ground) >= 1.75:
        print(c)
        break
else:
    print(max(order, key=lambda c: contrast(c, ground)))
' "$1"
}

# turn DEGREES LIGHTNESS KEEP_LIGHTNESS #RRGGBB: the colour with its hue turned and its lightness
# (0..1 in HLS) moved, clamped; with KEEP_LIGHTNESS 1 only the hue turns.
turn() {
    python3 -c '
import colorsys, sys
deg, dl, keep, c = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3] == "1", sys.argv[4].lstrip("#")
r, g, b = (int(c[i:i + 2], 16) / 255 for i in (0, 2, 4))
h, l, s = colorsys.rgb_to_hls(r, g, b)
h = (h + deg / 360) % 1.0
if not keep:
    l = min(max(l + dl, 0.0), 1.0)
print("#%02X%02X%02X" % tuple(round(v * 255) for v in colorsys.hls_to_rgb(h, l, s)))
' "$@"
}

# name degrees lightness, then the base palette's eight colours
variant() {
    name=$1 deg=$2 dl=$3
    shift 3
    theme "$name" "$(turned "$1")" "$(turned "$2")" "$(turn "$deg" "$dl" 1 "$3")" \
        "$(turned "$4")" "$(turned "$5")" "$(turned "$6")" "$(turned "$7")" \
        "$(turned "$8")"
}
turned() { turn "$deg" "$dl" 0 "$1"; }

# name, light variant, dark variant, then the base palette
family() {
    base=$1 light=$2 dark=$3
    set -- "$4" "$5" "$6" "$7" "$8" "$9" "${10}" "${11}"
    theme "$base" "$@"
    variant "$light" -12 0.06 "$@"
    variant "$dark" 12 -0.06 "$@"
}

family Meadow MeadowSpring MeadowDusk '#7BC950' '#3E8E41' '#FF5A5F' '#4D96FF' '#CFF1FF' '#5BB8FF' '#D6F0FF' '#BFE6C0'
family Sunset SunsetGolden SunsetDusk '#F4A259' '#BC4B51' '#5B8E7D' '#8CB369' '#FFD1A1' '#8E6BBF' '#F6C6A8' '#E7A07A'
family Desert DesertNoon DesertDusk '#E9C46A' '#D08C60' '#2A9D8F' '#E76F51' '#FFF1D0' '#7EC8E3' '#F8E3B5' '#E8C98A'
family Frost FrostMorning FrostTwilight '#E8F4FA' '#8EC9E8' '#FF6B6B' '#5E60CE' '#F0FBFF' '#9AD0EC' '#E6F4FB' '#D4ECF7'
family Night NightMoonlit NightMidnight '#2E3A59' '#4B5D8A' '#FFCF56' '#FF6F91' '#3C4A7A' '#0F1433' '#2A3560' '#1E2747'
family Candy CandyCotton CandyBerry '#FFC8DD' '#CDB4DB' '#3A86FF' '#FB5607' '#FFF0F6' '#BDE0FE' '#FFE5F0' '#FFD6E8'
family Ocean OceanLagoon OceanDeep '#F1E3C6' '#2EC4B6' '#FF9F1C' '#E71D36' '#D7F9FF' '#48CAE4' '#CDEFF7' '#7FD8E8'
family Autumn AutumnHarvest AutumnDusk '#D98E48' '#A63D40' '#3D5A80' '#E9B44C' '#FCE8D5' '#F29E74' '#F3D9C2' '#D9A77A'
# Gold ground under a warm evening sky, purple obstacles: a bonus level reads as a reward at a glance.
theme Bonus '#FFD166' '#F78C6B' '#7B2CBF' '#EF476F' '#FFF3B0' '#FF9E6D' '#FFE8A8' '#F5C46A'
