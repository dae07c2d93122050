#!/usr/bin/env bash
# Runs every case of a file of measured RSP vector-unit results (format rsp-vectors/1)
# through UcodeRecomp, with build/kit/ucode_exec, and compares every stored register,
# accumulator slice, flag register and memory window with the file's values.
#
# usage: bash tests/kit/rsp_vectors.sh [--jobs N] FILE
#
# Prints one line per case that differs (or that UcodeRecomp refuses), naming what differs,
# then "N of M pass". Exits 0 when every case passes, 1 when one does not, 2 when the file
# or the command line cannot be used. Uses the build in ./build (or $KESTRUNE_BUILD_DIR);
# runs 4 programs at a time unless --jobs says otherwise.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${KESTRUNE_BUILD_DIR:-$root/build}
jobs=4
file=
while [ $# -gt 0 ]; do
  case $1 in
    --jobs) [ $# -ge 2 ] || { echo "--jobs takes a number" >&2; exit 2; }; jobs=$2; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) [ -z "$file" ] || { echo "one file only" >&2; exit 2; }; file=$1; shift ;;
  esac
done
if [ -z "$file" ]; then
  echo "usage: bash tests/kit/rsp_vectors.sh [--jobs N] FILE" >&2
  exit 2
fi
case $jobs in
  ''|*[!0-9]*|0*) echo "--jobs takes a positive number" >&2; exit 2 ;;
esac
[ -r "$file" ] || { echo "cannot read $file" >&2; exit 2; }
runner=$build/kit/ucode_exec
[ -x "$runner" ] || { echo "missing $runner: build the project first (cmake --build build)" >&2; exit 2; }

exec python3 "$here/ucode/rsp_vector_cases.py" --exec "$runner" --jobs "$jobs" "$file"
