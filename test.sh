#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks) into build-test/ and runs every test.
# Widget tests run offscreen; tests that need a real window run inside the X server that xvfb-run starts.
#   ./test.sh --sanitize   the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#                          into build-sanitize/
# Any other arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")"

build_dir=build-test
cmake_args=()
if [[ "${1:-}" == "--sanitize" ]]; then
  shift
  build_dir=build-sanitize
  cmake_args=(-DZELVO_ASAN=ON -DZELVO_BUILD_BENCH=OFF)
  # Leak checking stays off: Qt, fontconfig and libVLC keep allocations for the life of the process.
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:abort_on_error=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
fi

./scripts/install-deps
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_WERROR=ON "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"
