#!/usr/bin/env bash
# Configures (once) and builds Cindral in ./build.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${CINDRAL_BUILD_DIR:-$here/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build "$build" -j "$(nproc)"
