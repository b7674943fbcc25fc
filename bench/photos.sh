# shellcheck shell=sh
# Sourced by the bench scripts: sets PHOTOS to a folder of real photographs from two Debian
# wallpaper packages, fetched once into ${GLIMMERFOLD_BENCH_CACHE:-$HOME/.cache/glimmerfold-bench}
# with apt-get download and dpkg-deb -x; nothing is installed.
CACHE=${GLIMMERFOLD_BENCH_CACHE:-$HOME/.cache/glimmerfold-bench}
PHOTOS="$CACHE/photos"
if [ ! -d "$PHOTOS" ]; then
  mkdir -p "$CACHE/deb" "$CACHE/photos.part"
  for p in mate-backgrounds plasma-workspace-wallpapers; do
    ls "$CACHE"/deb/"$p"_*.deb > /dev/null 2>&1 || (cd "$CACHE/deb" && apt-get download "$p")
    dpkg-deb -x "$CACHE"/deb/"$p"_*.deb "$CACHE/tree"
  done
  # Wallpaper sets repeat one picture in many sizes: two sizes of each, renamed by number.
  find "$CACHE/tree" -iname '*.jpg' | awk -F/ '
    /contents\/images\// { if ($NF == "1920x1080.jpg" || $NF == "2560x1440.jpg") print; next }
    { print }' | sort | head -n 64 | cat -n | while read -r n f; do
    cp "$f" "$CACHE/photos.part/photo$n.jpg"
  done
  mv "$CACHE/photos.part" "$PHOTOS"
fi
