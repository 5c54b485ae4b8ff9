#!/usr/bin/env bash
# Installs what is missing, builds, and starts Cindral.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
exec "${CINDRAL_BUILD_DIR:-$here/build}/app/cindral" "$@"
