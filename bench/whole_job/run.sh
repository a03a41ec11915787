#!/usr/bin/env bash
# Whole-job benchmark: a 10-page 600-dpi A4 document through the built filter and the real Ghostscript.
# Reports pages per minute, the filter's own peak memory, and the share of time spent in Ghostscript.
# Usage: bench/whole_job/run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
filter=$build/cups-filter/filter/morvex_filter
decoder=$build/tools/morvex_decode/morvex_decode
[[ -x $filter ]] || { echo "build the filter first: cmake --build $build" >&2; exit 1; }
real_gs=$(command -v gs)

work=$(mktemp -d /tmp/morvex-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Ten A4 pages of running text with a heading and a grey picture on each.
cat >"$work/doc.ps" <<'PS'
%!PS
/Times-Roman findfont 10 scalefont /body exch def
/Helvetica-Bold findfont 18 scalefont /head exch def
1 1 10 {
  /pg exch def
  << /PageSize [595 842] >> setpagedevice
  head setfont 56 790 moveto (Chapter ) show pg 3 string cvs show
  gsave 360 600 translate 0 1 99 { /i exch def i 100 div setgray i 1.8 mul 0 1.8 160 rectfill } for grestore
  body setfont
  0 1 62 {
    /ln exch def
    56 760 ln 11.5 mul sub moveto
    ln 20 mod 0 eq pg 2 mod 0 eq and { 290 } { 480 } ifelse /w exch def
    (The quick brown fox jumps over the lazy dog while the printer hums along, line ) show
    ln 3 string cvs show
  } for
  showpage
} for
PS
"$real_gs" -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile="$work/doc.pdf" "$work/doc.ps"
# The raster CUPS would hand the filter: 600 dpi, 1 bit, black-is-one.
"$real_gs" -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=cups -r600 -dcupsColorSpace=3 -dcupsBitsPerColor=1 \
  -sOutputFile="$work/doc.ras" "$work/doc.pdf" 2>/dev/null

# A wrapper in front of the real gs records how long each Ghostscript run takes.
mkdir "$work/bin"
cat >"$work/bin/gs" <<WRAP
#!/usr/bin/env bash
start=\$(date +%s%N)
"$real_gs" "\$@"
rc=\$?
echo \$(( \$(date +%s%N) - start )) >>"$work/gs_ns"
exit \$rc
WRAP
chmod +x "$work/bin/gs"

mkdir "$work/tmp"
start=$(date +%s%N)
PATH="$work/bin:$PATH" TMPDIR="$work/tmp" PPD=tests/support/fixtures/minimal.ppd \
  "$filter" 1 bench bench 1 "" "$work/doc.ras" >"$work/job.prn" 2>"$work/log"
end=$(date +%s%N)

"$decoder" "$work/job.prn" >/dev/null
total_ns=$((end - start))
gs_total_ns=$(awk '{s += $1} END {print s}' "$work/gs_ns")
pages=$(grep -c '^PAGE:' "$work/log")
peak_kb=$(sed -n 's/^DEBUG: .* peak memory \([0-9]*\) kB\.$/\1/p' "$work/log")
page_bitmap_kb=$(( 4992 * 7016 / 8 / 1024 ))
awk -v t="$total_ns" -v g="$gs_total_ns" -v p="$pages" -v m="$peak_kb" -v b="$page_bitmap_kb" -v s="$(stat -c %s "$work/job.prn")" 'BEGIN {
  printf "pages: %d, printer stream: %d bytes\n", p, s
  printf "total: %.2f s, %.1f pages per minute\n", t / 1e9, p * 60e9 / t
  printf "ghostscript: %.2f s (%.0f%%), the filter'"'"'s own work: %.2f s (%.0f%%)\n", g / 1e9, 100 * g / t, (t - g) / 1e9, 100 * (t - g) / t
  printf "filter peak memory: %d kB (%.2f page bitmaps of %d kB)\n", m, m / b, b
}'
