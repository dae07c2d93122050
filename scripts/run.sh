#!/usr/bin/env bash
# Installs what is needed, builds, and plays the demo ROM.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTRUNE_BUILD_DIR:-$here/build}
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
exec "$build/program/kestrune" "$@"
