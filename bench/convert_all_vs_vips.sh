#!/bin/sh
# Throughput of convert_all against bare vips on real photographs from a Debian package.
# Usage: bench/convert_all_vs_vips.sh [path/to/glimmerfold_bench]   (default build/bench/bench/...)
# Cases: the 48-photograph batch compressed (CompressJpeg) and made WebP (JpegToWebp), one and three
# large photographs with a sharpened size output (LargeOne, LargeThree), and the compressed batch
# on a busy desktop (BusyDesktop): a busy loop at normal priority per processor beside both sides,
# as a compile would hold them.
# The photographs come from bench/photos.sh.
# Both sides run in turns, GLIMMERFOLD_BENCH_ROUNDS times (3 unless set), first one side first,
# then the other, so that the load of a shared machine falls on both alike; the medians count.
set -eu
BENCH=${1:-build/bench/bench/glimmerfold_bench}
ROUNDS=${GLIMMERFOLD_BENCH_ROUNDS:-3}
# GLIMMERFOLD_BENCH_CASES picks some of the cases.
CASES=${GLIMMERFOLD_BENCH_CASES:-CompressJpeg JpegToWebp LargeOne LargeThree BusyDesktop}
picked() { case " $CASES " in *" $1 "*) return 0 ;; esac; return 1; }
# Bare vips runs at its default concurrency; the batch sets its children's own.
unset VIPS_CONCURRENCY
VIPS=$(command -v vips) || { echo "vips is not on PATH (Debian package libvips-tools)" >&2; exit 1; }
. "$(dirname "$0")/photos.sh"
# The batch takes the first 48 in name order (bench/convert_all_bench.cpp).
COUNT=48
found=$(find "$PHOTOS" -iname '*.jpg' | wc -l)
[ "$found" -ge "$COUNT" ] || { echo "only $found photographs in $PHOTOS ($COUNT needed)" >&2; exit 1; }
# Three large photographs (6000 pixels wide, about 20 megapixels) made from the first three.
LARGE="$CACHE/large"
if [ ! -d "$LARGE" ]; then
  mkdir -p "$LARGE.part"
  n=1
  for f in $(find "$PHOTOS" -iname '*.jpg' | sort | head -n 3); do
    "$VIPS" thumbnail "$f" "$LARGE.part/large$n.jpg[Q=90]" 6000 --size both
    n=$((n + 1))
  done
  mv "$LARGE.part" "$LARGE"
fi
export GLIMMERFOLD_BENCH_LARGE="$LARGE"
JOBS=$(nproc)
export GLIMMERFOLD_BENCH_PHOTOS="$PHOTOS"
WORK=$(mktemp -d)
# The busy loops' process ids while they run.
BUSY=""
busy_start() {
  i=0
  while [ "$i" -lt "$JOBS" ]; do
    # At the script's own priority (normal when started from a shell), as another program's.
    sh -c 'while :; do :; done' &
    BUSY="$BUSY $!"
    i=$((i + 1))
  done
}
busy_stop() {
  # shellcheck disable=SC2086
  [ -z "$BUSY" ] || { kill $BUSY; wait $BUSY 2> /dev/null || :; }
  BUSY=""
}
trap 'busy_stop; [ -n "${GLIMMERFOLD_BENCH_KEEP:-}" ] || rm -rf "$WORK"' EXIT
# The batch's statistics, backup copies and outputs stay in the work folder, not the user's.
export GLIMMERFOLD_DATA_DIR="$WORK/data" TMPDIR="$WORK/tmp"
mkdir "$TMPDIR"

# The tools of a job (vips and its header tool by the settings' path, the others by PATH) under
# a stand-in that writes down when each of their runs starts and ends (built beside the
# benchmark), for the batch's vips processes per file and its timeline.
CLOCK="$(cd "$(dirname "$BENCH")" && pwd)/glimmerfold_tool_clock"
[ -x "$CLOCK" ] || { echo "$CLOCK is missing (built with the benchmark)" >&2; exit 1; }
mkdir "$WORK/bin"
for tool in vips vipsheader jpegtran exiftool; do ln -s "$CLOCK" "$WORK/bin/$tool"; done
TOOLS="$(dirname "$VIPS"):$PATH"

field() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['benchmarks'][0][sys.argv[2]])" "$1" "$2"; }
# A counter of a benchmark's output with one decimal, or as a percentage.
decimal() { python3 -c "import sys; print(f'{float(sys.argv[1]):.1f}')" "$(field "$1" "$2")"; }
percent() { python3 -c "import sys; print(f'{100 * float(sys.argv[1]):.0f}')" "$(field "$1" "$2")"; }
median() { python3 -c "import statistics,sys; print(f'{statistics.median(map(float, sys.argv[1:])):.2f}')" "$@"; }
best() { python3 -c "import sys; print(f'{max(map(float, sys.argv[1:])):.3f}')" "$@"; }
load() { uptime | sed 's/.*load/load/'; }
median_int() { python3 -c "import statistics,sys; print(f'{statistics.median(map(float, sys.argv[1:])):.0f}')" "$@"; }

# Fails, with the batch's error, when a benchmark run skipped because a file failed.
succeeded() {
  python3 -c "import json,sys; b=json.load(open(sys.argv[1]))['benchmarks'][0]
if 'error_message' in b: sys.exit('convert_all: ' + b['error_message'])" "$1"
}

# Each side prints its files per second and the processor milliseconds it spent per file (its
# vips children included): the second is less bent by the other load of a shared machine.
ours() {
  "$BENCH" --benchmark_filter="^BM_ConvertAll$1/" --benchmark_out="$WORK/$1.json" \
    --benchmark_out_format=json > /dev/null 2>> "$WORK/bench.log" ||
    { cat "$WORK/bench.log" >&2; exit 1; }
  succeeded "$WORK/$1.json" || exit 1
  python3 -c "import json,sys; b=json.load(open(sys.argv[1]))['benchmarks'][0]
print(f\"{b['items_per_second']:.3f} {b['cpu_ms_per_file']:.0f}\")" "$WORK/$1.json"
}

bare() {
  rm -rf "$WORK/bare" && mkdir "$WORK/bare"
  # vips' warnings (such as "ignoring quant_table") go to a log, as the batch drops them too.
  python3 - "$WORK/$1.args" "$WORK/bare.log" "$JOBS" "$VIPS" "$COUNT" <<'PY' ||
import resource, subprocess, sys, time
args, log, jobs, vips, count = sys.argv[1:]
def cpu():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime
with open(args) as lines, open(log, "a") as err:
    c0, t0 = cpu(), time.monotonic()
    # Nothing of vips' may reach standard output, which carries the figures.
    subprocess.run(["xargs", "-r", "-P", jobs, "-L", "1", vips], stdin=lines, stdout=err,
                   stderr=err, check=True)
    t1, c1 = time.monotonic(), cpu()
print(f"{int(count) / (t1 - t0):.2f} {1000 * (c1 - c0) / int(count):.0f}")
PY
    { cat "$WORK/bare.log" >&2; exit 1; }
}

# Runs `ours` and the bare side ($2) in turns, ROUNDS times, each round's two sides one after
# the other so that they share the machine's load; collects the figures and the ratios.
compare() {
  ours_all="" bare_all="" ratios="" ours_cpu="" bare_cpu=""
  round=1
  while [ "$round" -le "$ROUNDS" ]; do
    if [ $((round % 2)) -eq 1 ]; then
      o=$(ours "$1"); b=$($2 "$1")
    else
      b=$($2 "$1"); o=$(ours "$1")
    fi
    # shellcheck disable=SC2086
    set -- "$1" "$2" $o $b
    r=$(python3 -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]):.3f}')" "$3" "$5")
    echo "  $1 round $round: convert_all $3 files/s ($4 ms CPU/file)," \
      "bare vips $5 files/s ($6 ms CPU/file), ratio $r ($(load))"
    ours_all="$ours_all $3" ours_cpu="$ours_cpu $4" bare_all="$bare_all $5" bare_cpu="$bare_cpu $6"
    ratios="$ratios $r"
    round=$((round + 1))
  done
}
# The median of the rounds' ratios, and the best.
ratio_line() {
  # shellcheck disable=SC2086
  echo "ratio: $(median $ratios) ($1, the median of $ROUNDS rounds; best $(best $ratios); $(load))"
}

for plan in CompressJpeg JpegToWebp; do
  busy=""
  [ "$plan" = CompressJpeg ] && picked BusyDesktop && busy=1
  picked "$plan" || [ -n "$busy" ] || continue
  # An untimed run through the timing stand-ins: it writes the save lines for bare vips, counts
  # the batch's processes and brings the photographs into the page cache.
  : > "$WORK/starts"
  PATH="$WORK/bin:$PATH" GLIMMERFOLD_BENCH_TOOLS="$TOOLS" GLIMMERFOLD_BENCH_STARTS="$WORK/starts" \
    GLIMMERFOLD_BENCH_ARGS_OUT="$WORK/$plan.args" GLIMMERFOLD_BENCH_VIPS="$WORK/bin/vips" \
    "$BENCH" --benchmark_filter="^BM_ConvertAll$plan/" \
    --benchmark_out="$WORK/$plan.count.json" --benchmark_out_format=json > /dev/null \
    2>> "$WORK/bench.log" || { cat "$WORK/bench.log" >&2; exit 1; }
  # A run in which a file failed leaves save lines and counts that stand for nothing.
  succeeded "$WORK/$plan.count.json" || exit 1
  per_file=$(python3 -c "import sys; print(f'{float(sys.argv[1]):.2f}')" \
    "$(field "$WORK/$plan.count.json" vips_per_file)")
  own=$(python3 -c "import sys; print(f'{float(sys.argv[1]):.1f}')" \
    "$(field "$WORK/$plan.count.json" own_cpu_ms_per_file)")
  lines=$(wc -l < "$WORK/$plan.args")
  [ "$lines" -eq "$COUNT" ] || { echo "$plan: $lines save lines for $COUNT files" >&2; exit 1; }
  # Bare vips runs at its default concurrency; the batch shares the processors among its jobs.
  threads=$(field "$WORK/$plan.count.json" vips_concurrency | cut -d. -f1)
  echo "$plan: $COUNT photographs, $JOBS at once; the batch's VIPS_CONCURRENCY $threads, bare vips'" \
    "its default ($(load))"
  # Where the untimed run's wall time went (bench/convert_all_bench.cpp, time_counters).
  counts="$WORK/$plan.count.json"
  echo "  untimed run: first tool $(decimal "$counts" first_tool_ms) ms after the call; slots" \
    "idle between jobs $(decimal "$counts" idle_ms_per_file) ms a file; from the last tool's" \
    "start to the return $(decimal "$counts" tail_ms) ms, with" \
    "$(percent "$counts" tail_idle_share)% of the slots idle"
  summary() {
    # shellcheck disable=SC2086
    echo "$1: convert_all $(median $ours_all) files/s ($(median_int $ours_cpu) ms CPU/file)," \
      "bare vips $(median $bare_all) files/s ($(median_int $bare_cpu) ms CPU/file)," \
      "vips processes per file $per_file (bare: 1.00), the batch's own threads $own ms CPU/file"
    ratio_line "$1"
  }
  if picked "$plan"; then
    compare "$plan" bare
    summary "$plan"
  fi
  [ -n "$busy" ] || continue
  # The same batch while other programs hold every processor at normal priority: the batch the
  # user waits for should get its fair share, as bare vips does.
  busy_start
  echo "BusyDesktop: $plan with $JOBS busy loops at niceness $(nice) beside both sides ($(load))"
  compare "$plan" bare
  busy_stop
  summary BusyDesktop
done

# One and three large files, each with a sharpened size output: against bare vips at its own
# default concurrency running the same command lines, file by file, the files side by side.
# A vips that writes down every command line makes those lines, in a run
# with one job at a time so that each file's lines come together.
mkdir "$WORK/rec"
printf '#!/bin/sh\n[ $# -gt 1 ] && echo "$*" >> "$GLIMMERFOLD_BENCH_LINES"\nexec "%s" "$@"\n' \
  "$VIPS" > "$WORK/rec/vips"
chmod +x "$WORK/rec/vips"
ln -s "$(dirname "$VIPS")/vipsheader" "$WORK/rec/vipsheader"
bare_lines() {
  python3 - "$WORK/$1.lines" "$VIPS" "$LARGE" <<'PY' ||
import os, re, resource, subprocess, sys, threading, time
lines_file, vips, large = sys.argv[1:]
# The batch reads each file from its backup copy ("glimmerfold.<uuid>.<ext>" in the work
# folder), gone by now; one job at a time took the files in name order, so the n-th copy met
# stands for the n-th large photograph.
sources = sorted(os.path.join(large, n) for n in os.listdir(large))
backup = re.compile(r"/glimmerfold\.[0-9a-f-]{36}\.[A-Za-z]+$")
groups, copies = {}, {}
# A line before any that reads a backup copy (none so far) belongs to the first photograph.
current = sources[0]
for line in open(lines_file):
    words = line.split()
    # The help probes are no part of the timed batch, whose help cache is warm.
    if "--help-operation" in words:
        continue
    for i, w in enumerate(words):
        if backup.search(w):
            if w not in copies:
                copies[w] = sources[len(copies)]
            words[i] = copies[w]
            current = copies[w]
    groups.setdefault(current, []).append(words)
    for w in words:
        if w.startswith("/"):
            os.makedirs(os.path.dirname(w.split("[")[0]), exist_ok=True)
def run(group):
    for words in group:
        subprocess.run([vips] + words, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
def cpu():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime
threads = [threading.Thread(target=run, args=(g,)) for g in groups.values()]
c0, t0 = cpu(), time.monotonic()
for t in threads: t.start()
for t in threads: t.join()
t1, c1 = time.monotonic(), cpu()
print(f"{len(groups) / (t1 - t0):.3f} {1000 * (c1 - c0) / len(groups):.0f}")
PY
    { echo "bare vips failed on $1" >&2; exit 1; }
  rm -rf "$TMPDIR/glimmerfold-bench-out"
}
for plan in LargeOne LargeThree; do
  picked "$plan" || continue
  : > "$WORK/$plan.lines"
  GLIMMERFOLD_BENCH_LINES="$WORK/$plan.lines" GLIMMERFOLD_BENCH_VIPS="$WORK/rec/vips" \
    GLIMMERFOLD_BENCH_PERMITS=1 "$BENCH" --benchmark_filter="^BM_ConvertAll$plan/" \
    > /dev/null 2>> "$WORK/bench.log" || { cat "$WORK/bench.log" >&2; exit 1; }
  echo "$plan: $(wc -l < "$WORK/$plan.lines") vips commands, bare vips at its default" \
    "concurrency ($(load))"
  compare "$plan" bare_lines
  ratio_line "$plan"
done
