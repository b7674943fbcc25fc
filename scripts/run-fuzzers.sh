#!/usr/bin/env bash
# Runs every settings-reader fuzzer for a bounded time, all at once, from the seed corpus in the
# repository; new inputs and crash artifacts stay in the build folder. Fails if any fuzzer does.
set -euo pipefail
build=${1:?build folder}
seconds=${2:-30}
here=$(cd "$(dirname "$0")/.." && pwd)
pids=()
for name in settings_text settings_value; do
  work="$build/corpus/$name"
  mkdir -p "$work" "$build/artifacts"
  "$build/${name}_fuzzer" "$work" "$here/fuzz/corpus/$name" -dict="$here/fuzz/json.dict" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/artifacts/${name}-" -print_final_stats=1 \
    >"$build/${name}.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    status=1
    tail -n 40 "$build/$( [ "$i" -eq 0 ] && echo settings_text || echo settings_value ).log"
  fi
done
[ "$status" -eq 0 ] && echo "fuzzers: no crash, hang or sanitizer report in ${seconds}s each"
exit "$status"
