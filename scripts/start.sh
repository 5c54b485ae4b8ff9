#!/usr/bin/env bash
# Installs what is missing, builds the two programs and their resources (not the tests or the
# benchmarks: scripts/test.sh builds those), and starts Cindral.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
CINDRAL_BUILD_TARGETS="cindral cindral-cli cindral_resources" "$here/scripts/build.sh"
exec "${CINDRAL_BUILD_DIR:-$here/build}/app/cindral" "$@"
