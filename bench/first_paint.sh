#!/usr/bin/env bash
# Measures the time from start to the interface's first painted frame, the size of the script
# the first screen needs, and the ratio to a bare web view's first frame (bench/first_paint.mjs).
# Usage: bench/first_paint.sh [PATH/TO/glimmerfold] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$here/../build/run/glimmerfold}")
runs=${2:-5}
"$here/../scripts/npm-ci.sh" "$here/../tests/e2e"
export GLIMMERFOLD_PROGRAM=$program
# WebKit's own small browser, the baseline of the ratio (shipped with the WebKitGTK library).
if [ -z "${MINIBROWSER:-}" ]; then
  for candidate in /usr/lib/*/webkit2gtk-4.1/MiniBrowser /usr/libexec/webkit2gtk-4.1/MiniBrowser; do
    if [ -x "$candidate" ]; then MINIBROWSER=$candidate; break; fi
  done
fi
export MINIBROWSER=${MINIBROWSER:-}
exec "$here/../scripts/with-display.sh" node "$here/first_paint.mjs" "$runs"
