# shellcheck shell=sh
# Sourced by the interface's bench scripts after photos.sh: `small_images N` makes (once, kept in
# $CACHE/small-N) N small images of varied sizes, each a thumbnail of one photograph, and sets
# SMALL to their folder.
small_images() {
  SMALL="$CACHE/small-$1"
  [ -d "$SMALL" ] && return 0
  rm -rf "$SMALL.part"
  mkdir -p "$SMALL.part"
  find "$PHOTOS" -iname '*.jpg' | sort > "$CACHE/photo-list"
  count=$(wc -l < "$CACHE/photo-list")
  i=0
  while [ "$i" -lt "$1" ]; do
    photo=$(sed -n "$((i % count + 1))p" "$CACHE/photo-list")
    printf '%s %s/img%05d.jpg %d\n' "$photo" "$SMALL.part" "$i" "$((96 + (i % 9) * 16))"
    i=$((i + 1))
  done | xargs -P "$(nproc)" -L 1 sh -c 'vips thumbnail "$0" "$1" "$2"'
  mv "$SMALL.part" "$SMALL"
}
