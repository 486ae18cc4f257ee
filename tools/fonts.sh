#!/bin/sh
# Regenerates the stroke-font tables (src/overlay/fonts.cpp) from the Hershey
# fonts of Debian's hershey-fonts-data, installing the package if missing.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
if ! dpkg-query -W -f='${Status}' hershey-fonts-data 2>/dev/null | grep -q "ok installed"; then
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    echo "fonts: installing hershey-fonts-data"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq hershey-fonts-data
fi
python3 "$top/tools/gen_fonts.py" /usr/share/hershey-fonts "$top/src/overlay/fonts.cpp"
echo "fonts: wrote src/overlay/fonts.cpp"
