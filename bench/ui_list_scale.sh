#!/bin/sh
# The home list at scale, in the real window: drops folders of 100, 1,000 and 5,000 small real
# images and prints, for each, the time from the drop to every file listed, the longest task on
# the page's thread meanwhile, a page change and a sort, a click during a batch of them, and what
# the listed files hold of the page's script heap (bench/ui_list_scale.mjs).
# Usage: bench/ui_list_scale.sh [path/to/glimmerfold]   (default build/run/glimmerfold)
# GLIMMERFOLD_UI_LIST_COUNTS (default "100 1000 5000") picks the list sizes.
# GLIMMERFOLD_UI_LIST_TRACE=1 also prints every long gap with the page's "T:" performance marks
# inside it (marks a temporary patch of the interface adds) and the scripts loaded meanwhile.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
PROGRAM=$(realpath "${1:-build/run/glimmerfold}")
COUNTS=${GLIMMERFOLD_UI_LIST_COUNTS:-100 1000 5000}
[ -x "$PROGRAM" ] || { echo "no program at $PROGRAM; build it first (make build-run)" >&2; exit 1; }
. "$here/photos.sh"
. "$here/small_images.sh"
small_images 1000
# A folder per list size, its files copies of the small images under names of their own.
folders=""
for n in $COUNTS; do
  dir="$CACHE/list-$n"
  if [ ! -d "$dir" ]; then
    rm -rf "$dir.part"
    mkdir -p "$dir.part"
    i=0
    while [ "$i" -lt "$n" ]; do
      cp "$SMALL/$(printf 'img%05d.jpg' "$((i % 1000))")" "$dir.part/$(printf 'img%05d.jpg' "$i")"
      i=$((i + 1))
    done
    mv "$dir.part" "$dir"
  fi
  folders="$folders $n=$dir"
done
"$here/../scripts/npm-ci.sh" "$here/../tests/e2e" >/dev/null
cd "$here/../tests/e2e"
export GLIMMERFOLD_PROGRAM="$PROGRAM"
# shellcheck disable=SC2086
exec "$here/../scripts/with-display.sh" node "$here/ui_list_scale.mjs" $folders
