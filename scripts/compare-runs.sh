#!/usr/bin/env bash
# Records what a built program does under every built-in plan with real files, or compares two
# such records: to show that a change of the code leaves outputs, events and answers as they
# were. Record the program before the change, record it after, compare.
# Usage:
#   scripts/compare-runs.sh record PROGRAM OUT_DIR   (PROGRAM: build/test/glimmerfold or a Release one)
#   scripts/compare-runs.sh compare BEFORE_DIR AFTER_DIR   (says "identical", or every difference and exits 1)
# GLIMMERFOLD_COMPARE_PLANS=compress,webp records only those plans.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
e2e="$here/../tests/e2e"
case "${1:-}" in
  record)
    program=${2:?usage: compare-runs.sh record PROGRAM OUT_DIR}
    out=${3:?usage: compare-runs.sh record PROGRAM OUT_DIR}
    if [ ! -x "$program" ]; then
      echo "compare-runs: no program at $program; build it first" >&2
      exit 1
    fi
    # The real photographs (fetched once into the bench cache).
    # shellcheck source-path=SCRIPTDIR source=../bench/photos.sh
    . "$here/../bench/photos.sh"
    [ -d "$e2e/node_modules" ] || "$here/npm-ci.sh" "$e2e"
    export GLIMMERFOLD_PROGRAM GLIMMERFOLD_BENCH_CACHE="$CACHE"
    GLIMMERFOLD_PROGRAM=$(realpath "$program")
    mkdir -p "$out"
    out=$(realpath "$out")
    # No session bus, as for the end-to-end flows: the address names a socket that does not exist.
    export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
    cd "$e2e"
    exec "$here/own-processes.sh" "$here/with-display.sh" node compare/record.js "$out"
    ;;
  compare)
    before=${2:?usage: compare-runs.sh compare BEFORE_DIR AFTER_DIR}
    after=${3:?usage: compare-runs.sh compare BEFORE_DIR AFTER_DIR}
    exec node "$e2e/compare/compare.js" "$before" "$after"
    ;;
  *)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
