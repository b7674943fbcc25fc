#!/usr/bin/env bash
# Runs the protocol client tests against the agent tool server of a built test tree: installs
# the locked packages, then runs node's test runner.
# Usage: tests/mcp-sdk/run.sh BUILD_DIR (the build/test folder, which holds the server helper)
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
helper=$(realpath "$build")/tests/mcp_serve_headless
if [ ! -x "$helper" ]; then
  echo "mcp-sdk: no server helper at $helper; build the tests first" >&2
  exit 1
fi
export MCP_SERVE_HEADLESS=$helper
"$here/../../scripts/npm-ci.sh" "$here"
cd "$here"
exec timeout --kill-after=20 "${MCP_SDK_TIME_LIMIT:-600}" npm test --silent
