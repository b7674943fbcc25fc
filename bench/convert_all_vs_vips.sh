#!/bin/sh
# Throughput of convert_all against bare vips on real photographs from a Debian package.
# Usage: bench/convert_all_vs_vips.sh [path/to/glimmerfold_bench]   (default build/run/bench/...)
# The photographs are downloaded once into ${GLIMMERFOLD_BENCH_CACHE:-$HOME/.cache/glimmerfold-bench}
# with apt-get download and dpkg-deb -x; nothing is installed.
set -eu
BENCH=${1:-build/run/bench/glimmerfold_bench}
CACHE=${GLIMMERFOLD_BENCH_CACHE:-$HOME/.cache/glimmerfold-bench}
PACKAGES="mate-backgrounds plasma-workspace-wallpapers"
PHOTOS="$CACHE/photos"
if [ ! -d "$PHOTOS" ]; then
  mkdir -p "$CACHE/deb" "$PHOTOS"
  for p in $PACKAGES; do
    (cd "$CACHE/deb" && apt-get download "$p")
    dpkg-deb -x "$CACHE"/deb/"$p"_*.deb "$CACHE/tree"
  done
  # Wallpaper sets repeat one picture in many sizes: two sizes of each, renamed by number.
  find "$CACHE/tree" -iname '*.jpg' | awk -F/ '
    /contents\/images\// { if ($NF == "1920x1080.jpg" || $NF == "2560x1440.jpg") print; next }
    { print }' | sort | head -n 64 | cat -n | while read -r n f; do
    cp "$f" "$PHOTOS/photo$n.jpg"
  done
fi
COUNT=$(find "$PHOTOS" -iname '*.jpg' | wc -l)
[ "$COUNT" -ge 48 ] || { echo "only $COUNT photographs in $PHOTOS (48 needed)" >&2; exit 1; }
JOBS=$(nproc)
# One vips thread per child when every processor runs a child, as the batch does.
export VIPS_CONCURRENCY=1
export GLIMMERFOLD_BENCH_PHOTOS="$PHOTOS"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

now() { date +%s.%N; }
rate() { python3 -c "import sys; print(f'{$COUNT / ($2 - $1):.2f}')"; }

for plan in CompressJpeg JpegToWebp; do
  GLIMMERFOLD_BENCH_ARGS_OUT="$WORK/$plan.args" "$BENCH" --benchmark_filter="BM_ConvertAll$plan\$" \
    --benchmark_format=json > "$WORK/$plan.json"
  ours=$(python3 -c "import json,sys; b=json.load(open(sys.argv[1]))['benchmarks'][0]; print(f\"{b['items_per_second']:.2f}\")" "$WORK/$plan.json")
  mkdir -p "${TMPDIR:-/tmp}/glimmerfold-bench-out/bare"
  start=$(now)
  xargs -P "$JOBS" -L 1 vips < "$WORK/$plan.args"
  end=$(now)
  rm -rf "${TMPDIR:-/tmp}/glimmerfold-bench-out"
  bare=$(rate "$start" "$end")
  # The same batch once more through a vips that counts its starts.
  printf '#!/bin/sh\necho >> "%s"\nexec vips "$@"\n' "$WORK/$plan.starts" > "$WORK/vips"
  chmod +x "$WORK/vips"
  GLIMMERFOLD_BENCH_VIPS="$WORK/vips" "$BENCH" --benchmark_filter="BM_ConvertAll$plan\$" > /dev/null
  per_file=$(python3 -c "print(f'{sum(1 for _ in open(\"$WORK/$plan.starts\")) / $COUNT:.2f}')")
  echo "$plan: convert_all $ours files/s, bare vips $bare files/s, vips processes per file $per_file"
  python3 -c "print(f'ratio: {$ours / $bare:.2f}')"
done
