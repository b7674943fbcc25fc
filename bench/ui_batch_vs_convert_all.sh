#!/bin/sh
# Files per second of a batch run through the interface (the real program, the real window,
# the Optimise button) against the same files enqueued and converted with convert_all called
# directly from the page, on small real images made from the bench photographs with vips.
# Usage: bench/ui_batch_vs_convert_all.sh [path/to/glimmerfold]   (default build/run/glimmerfold)
# GLIMMERFOLD_UI_BENCH_FILES (default 1000) images, GLIMMERFOLD_BENCH_ROUNDS (default 3) rounds,
# the two sides in turns after an untimed run of each (GLIMMERFOLD_UI_BENCH_WARM=0 skips it); the
# median of the rounds' ratios is printed as "ratio:".
set -eu
here=$(cd "$(dirname "$0")" && pwd)
PROGRAM=$(realpath "${1:-build/run/glimmerfold}")
FILES=${GLIMMERFOLD_UI_BENCH_FILES:-1000}
[ -x "$PROGRAM" ] || { echo "no program at $PROGRAM; build it first (make build-run)" >&2; exit 1; }
. "$here/photos.sh"
. "$here/small_images.sh"
small_images "$FILES"
"$here/../scripts/npm-ci.sh" "$here/../tests/e2e" >/dev/null
cd "$here/../tests/e2e"
export GLIMMERFOLD_PROGRAM="$PROGRAM" GLIMMERFOLD_UI_BENCH_IMAGES="$SMALL"
exec "$here/../scripts/with-display.sh" node "$here/ui_batch.mjs"
