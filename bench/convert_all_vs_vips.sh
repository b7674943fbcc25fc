#!/bin/sh
# Throughput of convert_all against bare vips on real photographs from a Debian package.
# Usage: bench/convert_all_vs_vips.sh [path/to/glimmerfold_bench]   (default build/bench/bench/...)
# The photographs are downloaded once into ${GLIMMERFOLD_BENCH_CACHE:-$HOME/.cache/glimmerfold-bench}
# with apt-get download and dpkg-deb -x; nothing is installed.
# Both sides run in turns, GLIMMERFOLD_BENCH_ROUNDS times (3 unless set), first one side first,
# then the other, so that the load of a shared machine falls on both alike; the medians count.
set -eu
BENCH=${1:-build/bench/bench/glimmerfold_bench}
ROUNDS=${GLIMMERFOLD_BENCH_ROUNDS:-3}
CACHE=${GLIMMERFOLD_BENCH_CACHE:-$HOME/.cache/glimmerfold-bench}
PACKAGES="mate-backgrounds plasma-workspace-wallpapers"
PHOTOS="$CACHE/photos"
VIPS=$(command -v vips) || { echo "vips is not on PATH (Debian package libvips-tools)" >&2; exit 1; }
if [ ! -d "$PHOTOS" ]; then
  mkdir -p "$CACHE/deb" "$CACHE/photos.part"
  for p in $PACKAGES; do
    (cd "$CACHE/deb" && apt-get download "$p")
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
COUNT=$(find "$PHOTOS" -iname '*.jpg' | wc -l)
[ "$COUNT" -ge 48 ] || { echo "only $COUNT photographs in $PHOTOS (48 needed)" >&2; exit 1; }
JOBS=$(nproc)
export GLIMMERFOLD_BENCH_PHOTOS="$PHOTOS"
WORK=$(mktemp -d)
trap '[ -n "${GLIMMERFOLD_BENCH_KEEP:-}" ] || rm -rf "$WORK"' EXIT

# A vips and vipsheader that count their starts, for the batch's processes per file.
mkdir "$WORK/bin"
for tool in vips vipsheader; do
  printf '#!/bin/sh\necho >> "%s"\nexec "%s" "$@"\n' "$WORK/starts" "$(dirname "$VIPS")/$tool" \
    > "$WORK/bin/$tool"
  chmod +x "$WORK/bin/$tool"
done

now() { date +%s.%N; }
field() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['benchmarks'][0][sys.argv[2]])" "$1" "$2"; }
median() { python3 -c "import statistics,sys; print(f'{statistics.median(map(float, sys.argv[1:])):.2f}')" "$@"; }

ours() {
  "$BENCH" --benchmark_filter="^BM_ConvertAll$1/" --benchmark_out="$WORK/$1.json" \
    --benchmark_out_format=json > /dev/null 2>> "$WORK/bench.log" ||
    { cat "$WORK/bench.log" >&2; exit 1; }
  python3 -c "import json,sys; b=json.load(open(sys.argv[1]))['benchmarks'][0]
if 'error_message' in b: sys.exit('convert_all: ' + b['error_message'])
print(f\"{b['items_per_second']:.2f}\")" "$WORK/$1.json"
}

bare() {
  rm -rf "$WORK/bare" && mkdir "$WORK/bare"
  start=$(now)
  # vips' warnings (such as "ignoring quant_table") go to a log, as the batch drops them too.
  xargs -P "$JOBS" -L 1 "$VIPS" < "$WORK/$1.args" 2>> "$WORK/bare.log" ||
    { cat "$WORK/bare.log" >&2; exit 1; }
  end=$(now)
  python3 -c "import sys; print(f'{$COUNT / ($end - $start):.2f}')"
}

for plan in CompressJpeg JpegToWebp; do
  # An untimed run through the counting vips: it writes the save lines for bare vips, counts
  # the batch's processes and brings the photographs into the page cache.
  : > "$WORK/starts"
  GLIMMERFOLD_BENCH_ARGS_OUT="$WORK/$plan.args" GLIMMERFOLD_BENCH_VIPS="$WORK/bin/vips" \
    GLIMMERFOLD_BENCH_STARTS="$WORK/starts" "$BENCH" --benchmark_filter="^BM_ConvertAll$plan/" \
    --benchmark_out="$WORK/$plan.count.json" --benchmark_out_format=json > /dev/null \
    2>> "$WORK/bench.log" || { cat "$WORK/bench.log" >&2; exit 1; }
  per_file=$(python3 -c "import sys; print(f'{float(sys.argv[1]):.2f}')" \
    "$(field "$WORK/$plan.count.json" vips_per_file)")
  # Bare vips gets the threads per child that the batch gives its children.
  VIPS_CONCURRENCY=$(field "$WORK/$plan.count.json" vips_concurrency | cut -d. -f1)
  export VIPS_CONCURRENCY
  echo "$plan: $COUNT photographs, $JOBS at once, VIPS_CONCURRENCY=$VIPS_CONCURRENCY"
  ours_all="" bare_all="" ratios=""
  round=1
  while [ "$round" -le "$ROUNDS" ]; do
    if [ $((round % 2)) -eq 1 ]; then
      o=$(ours "$plan"); b=$(bare "$plan")
    else
      b=$(bare "$plan"); o=$(ours "$plan")
    fi
    r=$(python3 -c "print(f'{$o / $b:.3f}')")
    echo "  $plan round $round: convert_all $o files/s, bare vips $b files/s, ratio $r"
    ours_all="$ours_all $o" bare_all="$bare_all $b" ratios="$ratios $r"
    round=$((round + 1))
  done
  # shellcheck disable=SC2086
  echo "$plan: convert_all $(median $ours_all) files/s, bare vips $(median $bare_all) files/s," \
    "vips processes per file $per_file (bare: 1.00)"
  # The median of the rounds' ratios: each round's two sides shared the machine's load.
  # shellcheck disable=SC2086
  echo "ratio: $(median $ratios)"
done
