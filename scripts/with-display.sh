#!/usr/bin/env bash
# Runs a command on a virtual X display of its own and ends the display after it. The X server
# picks a free display number itself and says which (-displayfd), so that runs side by side never
# race for one, as a search for a free number does. Exits with the command's status.
# Usage: scripts/with-display.sh [-s "XVFB ARGS"] COMMAND [ARGS...]
set -uo pipefail
server_args="-screen 0 1280x800x24"
if [ "${1:-}" = "-s" ]; then
  server_args=$2
  shift 2
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/glimmerfold-display.XXXXXX")
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp $server_args 3>"$dir/display" 2>"$dir/log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
# The number is written once the server takes clients.
until [ -s "$dir/display" ] && grep -q . "$dir/display"; do
  if ! kill -0 "$server" 2>/dev/null; then
    echo "with-display: Xvfb ended before it took clients:" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  sleep 0.05
done
DISPLAY=:$(tr -d '[:space:]' <"$dir/display")
export DISPLAY
# shellcheck source=lib/run_child.sh
. "$(dirname "$0")/lib/run_child.sh"
run_child "$@"
exit "$status"
