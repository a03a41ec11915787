#!/usr/bin/env bash
# Prints CUPS's own test page through the driver: the upstream CUPS filters make the raster from the PDF with
# the project's PPD, morvex_filter turns it into the printer's stream under out/, and morvex_decode reads that
# stream back into PNG pages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=${MORVEX_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target morvex_filter morvex_decode

document=${1:-/usr/share/cups/data/default-testpage.pdf}
options=${MORVEX_OPTIONS:-"PageSize=A4 MediaType=Plain Density=2"}
ppd=ppd/morvex-ml600.ppd
mkdir -p out
rm -rf out/demo-pages

echo "== CUPS filters: $document -> out/demo.ras (CUPS raster, 600 dpi, options: $options)"
cupsfilter_options=()
for option in $options; do cupsfilter_options+=(-o "$option"); done
cupsfilter -p "$ppd" -m application/vnd.cups-raster "${cupsfilter_options[@]}" "$document" >out/demo.ras \
  2>out/cupsfilter.log || { tail -20 out/cupsfilter.log; exit 1; }

echo "== morvex_filter: out/demo.ras -> out/demo.prn"
PPD=$ppd "$build"/cups-filter/filter/morvex_filter 1 demo "$(basename "$document")" 1 "$options" out/demo.ras \
  >out/demo.prn
echo "printer stream: out/demo.prn ($(stat -c %s out/demo.prn) bytes)"

echo "== morvex_decode: out/demo.prn -> out/demo-pages/"
mkdir -p out/demo-pages
"$build"/tools/morvex_decode/morvex_decode -o out/demo-pages out/demo.prn

shopt -s nullglob
pages=(out/demo-pages/*.png)
if ((${#pages[@]})); then
  echo "== pages as the printer would print them:"
  printf '  %s\n' "${pages[@]}"
else
  echo "== the stream holds no pages"
fi
