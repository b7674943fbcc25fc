#!/usr/bin/env bash
# Measures the time from start to the interface's first painted frame (bench/first_paint.mjs).
# Usage: bench/first_paint.sh [PATH/TO/glimmerfold] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$here/../build/run/glimmerfold}")
runs=${2:-5}
(cd "$here/../tests/e2e" && npm ci --no-audit --no-fund --loglevel=error)
export GLIMMERFOLD_PROGRAM=$program
exec xvfb-run -a -s "-screen 0 1280x800x24" node "$here/first_paint.mjs" "$runs"
