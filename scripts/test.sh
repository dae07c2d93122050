#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTRUNE_BUILD_DIR:-$here/build}
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
cd "$build"
# Window and GPU tests get an X server of their own and the software Vulkan driver.
export VK_LOADER_DRIVERS_SELECT='*lvp*'
exec xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --parallel "$(nproc)" "$@"
