#!/usr/bin/env bash
# Runs a command (`make test`) as on a loaded machine: beside it, a busy loop at normal priority on
# every processor this run may use but one, so that a test that holds only on a quiet machine
# shows. The loops end when the command ends, whatever its outcome; the command's status is this
# script's. Run it under scripts/own-processes.sh, which ends a loop left by a script stopped by
# force.
# Usage: scripts/test-busy.sh COMMAND [ARGS...]
set -uo pipefail
processors=$(nproc)
loops=()
for ((k = 1; k < processors; k++)); do
  bash -c 'while :; do :; done' &
  loops+=("$!")
done
echo "test-busy: a busy loop on ${#loops[@]} of $processors processors; load $(cut -d' ' -f1-3 /proc/loadavg)" >&2

# shellcheck source=lib/run_child.sh
. "$(dirname "$0")/lib/run_child.sh"
run_child "$@"
if ((${#loops[@]})); then
  kill "${loops[@]}" 2>/dev/null
  wait "${loops[@]}" 2>/dev/null
fi
echo "test-busy: the command ended with status $status; load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
exit "$status"
