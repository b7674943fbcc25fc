#!/usr/bin/env bash
# Runs the end-to-end tests against a built program: installs the locked packages, then drives
# the program through WebKitWebDriver under a virtual X server.
# Usage: tests/e2e/run.sh PATH/TO/glimmerfold
set -euo pipefail
program=${1:?usage: run.sh PATH/TO/glimmerfold}
here=$(cd "$(dirname "$0")" && pwd)
for tool in WebKitWebDriver Xvfb node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "e2e: $tool is missing; scripts/setup.sh installs it (scripts/debian-packages.txt)" >&2
    exit 1
  fi
done
if [ ! -x "$program" ]; then
  echo "e2e: no program at $program; build it first" >&2
  exit 1
fi
export GLIMMERFOLD_PROGRAM
GLIMMERFOLD_PROGRAM=$(realpath "$program")
# Screenshots of the window go beside the program, under its build folder.
export GLIMMERFOLD_SCREENSHOTS=${GLIMMERFOLD_SCREENSHOTS:-$(dirname "$GLIMMERFOLD_PROGRAM")/screenshots}
"$here/../../scripts/npm-ci.sh" "$here"
cd "$here"
# Flows run with no session bus, whatever the machine has: a bus that one flow's program
# autolaunched would be shared by the others and end with the first. A flow that needs a bus
# starts its own (lib/bus.js). The address names a socket that does not exist.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$here/no-session-bus.$$"
# The accessibility flow judges focus rings, which show only while its window holds the display's
# focus, so npm test runs it alone after the other files, which run side by side.
# A bound for the whole run, so that a hung driver or window cannot hold `make test` forever;
# each flow has bounds of its own well inside it. Nothing the run started outlives it.
exec "$here/../../scripts/own-processes.sh" timeout --kill-after=20 "${E2E_TIME_LIMIT:-2400}" \
  "$here/../../scripts/with-display.sh" npm test --silent
