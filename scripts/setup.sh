#!/usr/bin/env bash
# Installs every Debian package that the build, the demo and the tests need; touches apt only when one is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libcups2-dev libcupsimage2-dev zlib1g-dev libjbig-dev jbigkit-bin libpng-dev
  ghostscript cups cups-client cups-bsd cups-filters poppler-utils
  libgtest-dev libgmock-dev googletest libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
fi
