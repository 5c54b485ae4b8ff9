#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test headless.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${CINDRAL_BUILD_DIR:-$here/build}"
"$here/scripts/deps.sh"
# A build folder configured before keeps its cache: the option is turned on there too.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -DCINDRAL_WERROR=ON >/dev/null
fi
"$here/scripts/build.sh" -DCINDRAL_WERROR=ON
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 900
