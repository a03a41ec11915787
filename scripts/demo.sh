#!/usr/bin/env bash
# Builds the filter and runs a job through it into out/job.prn, then shows the printer stream.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target morvex_filter
mkdir -p out
PPD=tests/support/fixtures/minimal.ppd build/cups-filter/filter/morvex_filter 1 demo demo 1 "" </dev/null >out/job.prn
od -A x -t x1z out/job.prn
echo "printer stream written to out/job.prn"
