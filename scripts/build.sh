#!/usr/bin/env bash
# Configures (once) and builds Cindral in ./build: every target, or only those named in
# CINDRAL_BUILD_TARGETS (blank-separated). Arguments go to the first configure.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${CINDRAL_BUILD_DIR:-$here/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
targets=()
for t in ${CINDRAL_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
