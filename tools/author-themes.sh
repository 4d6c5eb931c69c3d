#!/bin/sh
# Authors the colour themes of assets/Themes with themetool, as a palette author would: the sky
# gradient from its low and high colours (which gives the sky colours), then the staged colours of the
# other groups moved into the theme. The palettes are the art direction's.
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
    "$tool" add-from-list "$file"
}

theme Meadow '#7BC950' '#3E8E41' '#FF5A5F' '#4D96FF' '#CFF1FF' '#5BB8FF' '#D6F0FF' '#BFE6C0'
theme Sunset '#F4A259' '#BC4B51' '#5B8E7D' '#8CB369' '#FFD1A1' '#8E6BBF' '#F6C6A8' '#E7A07A'
theme Desert '#E9C46A' '#D08C60' '#2A9D8F' '#E76F51' '#FFF1D0' '#7EC8E3' '#F8E3B5' '#E8C98A'
theme Frost '#E8F4FA' '#8EC9E8' '#FF6B6B' '#5E60CE' '#F0FBFF' '#9AD0EC' '#E6F4FB' '#D4ECF7'
theme Night '#2E3A59' '#4B5D8A' '#FFCF56' '#FF6F91' '#3C4A7A' '#0F1433' '#2A3560' '#1E2747'
theme Candy '#FFC8DD' '#CDB4DB' '#3A86FF' '#FB5607' '#FFF0F6' '#BDE0FE' '#FFE5F0' '#FFD6E8'
theme Ocean '#F1E3C6' '#2EC4B6' '#FF9F1C' '#E71D36' '#D7F9FF' '#48CAE4' '#CDEFF7' '#7FD8E8'
theme Autumn '#D98E48' '#A63D40' '#3D5A80' '#E9B44C' '#FCE8D5' '#F29E74' '#F3D9C2' '#D9A77A'
