#!/usr/bin/env bash
# Installs what is needed, builds, and plays the demo ROM.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTRUNE_BUILD_DIR:-$here/build}
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
# Without a ROM image among the arguments, play the demo ROM the build made.
rom_given=0
for arg in "$@"; do
  case "$arg" in *.z64|*.n64|*.v64) rom_given=1 ;; esac
done
if [ $rom_given = 0 ] && [ -f "$build/program/demo.z64" ]; then
  set -- "$@" "$build/program/demo.z64"
fi
# Without a window system (a server, a container) the demo runs without its windows and
# writes its log to this terminal until Ctrl+C.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display found; the demo runs in the background, its log below (Ctrl+C ends it)" >&2
  export SDL_VIDEODRIVER=dummy
  [ -e /dev/snd ] || export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
  set -- --background --console "$@"
fi
exec "$build/program/kestrune" "$@"
