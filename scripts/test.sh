#!/usr/bin/env bash
# Installs what is missing, builds the project twice (plain, and with AddressSanitizer and UBSan) and runs
# every test: the unit and program tests under the sanitizers, then the whole suite on the plain build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_SANITIZE=ON -DMORVEX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$jobs"

echo "== tests under AddressSanitizer and UBSan =="
ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE cups
echo "== all tests =="
ctest --test-dir build --output-on-failure -j"$jobs"
