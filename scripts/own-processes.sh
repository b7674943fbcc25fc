#!/usr/bin/env bash
# Runs a command so that nothing it starts outlives it: every process started under it carries a
# mark of this run in its environment, and once the command has ended, whatever still carries the
# mark (a bus daemon a program autolaunched, an accessibility bus, a display server, a driver) is
# named on standard error and ended. Marks are per run, so two runs side by side never end each
# other's processes. Exits with the command's status.
# Usage: scripts/own-processes.sh COMMAND [ARGS...]
set -uo pipefail
mark="$(basename "$0")-$$-$RANDOM$RANDOM"
export GLIMMERFOLD_RUN_MARK="$mark"

# The processes, other than this script, whose environment holds this run's mark.
marked() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$$" ] && continue
    if grep -qzxF "GLIMMERFOLD_RUN_MARK=$mark" "$environ" 2>/dev/null; then
      echo "$pid"
    fi
  done
}

reap() {
  local pids
  pids=$(marked)
  [ -z "$pids" ] && return
  echo "own-processes: ending what the run left running:" >&2
  # shellcheck disable=SC2086
  ps -o pid=,args= -p "$(echo $pids | tr ' ' ,)" >&2 || true
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null
  for _ in $(seq 50); do
    pids=$(marked)
    [ -z "$pids" ] && return
    sleep 0.1
  done
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null
}

# shellcheck source=lib/run_child.sh
. "$(dirname "$0")/lib/run_child.sh"
run_child "$@"
reap
exit "$status"
