#!/usr/bin/env bash
# Installs the Debian packages of deps/debian-packages.txt that are not installed yet.
set -euo pipefail
cd "$(dirname "$0")/.."
# With a group name (`tools/deps.sh fuzz`), the lines "GROUP: package" are installed instead.
group=${1:-}
list=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' deps/debian-packages.txt)
if [ -n "$group" ]; then
  mapfile -t wanted < <(printf '%s\n' "$list" | sed -n "s/^$group:[[:space:]]*//p")
else
  mapfile -t wanted < <(printf '%s\n' "$list" | grep -v ':')
fi
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
