#!/usr/bin/env bash
# Installs a folder's locked npm packages (npm ci), trying twice more after a failure: the
# registry now and then drops a connection, and one dropped fetch should not fail a whole run.
# Usage: scripts/npm-ci.sh DIR [NPM_CI_OPTIONS...]
set -euo pipefail
dir=${1:?usage: npm-ci.sh DIR [NPM_CI_OPTIONS...]}
shift
cd "$dir"
attempts=3
for ((attempt = 1; ; attempt++)); do
  if npm ci --no-audit --no-fund --loglevel=error "$@"; then exit 0; fi
  echo "npm ci in $dir failed (attempt $attempt of $attempts)" >&2
  if ((attempt == attempts)); then exit 1; fi
  sleep $((attempt * 10))
done
