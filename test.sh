#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks) into build-test/ and runs every test.
# Widget tests run offscreen; tests that need a real window run inside the X server that xvfb-run starts.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_WERROR=ON >/dev/null
cmake --build build-test -j "$(nproc)"
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --test-dir build-test --output-on-failure -j "$(nproc)" "$@"
