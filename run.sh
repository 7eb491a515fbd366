#!/usr/bin/env bash
# Installs what is missing, builds the program into build/ and starts it.
#   ./run.sh          the program, with your own accounts
#   ./run.sh --demo   the program against a demo provider on this machine, no account needed
set -euo pipefail
cd "$(dirname "$0")"

demo=0
case "${1:-}" in
  "") ;;
  --demo) demo=1 ;;
  *) echo "usage: ./run.sh [--demo]" >&2; exit 2 ;;
esac

./scripts/install-deps
if [[ ! -d build/bin ]]; then
  echo "Building Zelvo Player; the first build takes several minutes."
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZELVO_BUILD_TESTS=OFF -DZELVO_BUILD_BENCH=OFF >/dev/null
if (( demo )); then
  cmake --build build --target zelvo_player demo_provider -j "$(nproc)"
  exec ./scripts/run-demo build
fi
cmake --build build --target zelvo_player -j "$(nproc)"

exec ./build/bin/zelvo_player
