#!/usr/bin/env bash
# Fails when an include points up the layers: src/platform/ may use nothing from src/infra/,
# src/context/, src/commands/ or the app layer (the files directly in src/); src/infra/ nothing
# from src/commands/ or the app layer. The few headers directly in src/ that hold shared
# foundations (loggers, the poisoning mutex, the application's name) are open to every layer,
# and must themselves include nothing of the project.
set -euo pipefail
cd "$(dirname "$0")/.."

foundations=(log.hpp guarded.hpp app_identity.hpp)
failed=0

is_foundation() {
  local name
  for name in "${foundations[@]}"; do [[ $1 == "$name" ]] && return 0; done
  return 1
}

# Prints "file:line: target" for every quoted include of the files given.
includes_of() {
  grep -HnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+"' "$@" 2>/dev/null |
    sed -E 's/^([^:]+:[0-9]+):.*"([^"]+)"$/\1: \2/'
}

report() {
  echo "layer violation: $1 ($2)" >&2
  failed=1
}

check_tree() {
  local tree=$1 forbidden=$2 what=$3
  local files
  mapfile -t files < <(find "$tree" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \))
  [[ ${#files[@]} -eq 0 ]] && return 0
  while IFS= read -r line; do
    local target=${line##*: }
    if [[ $target != */* ]]; then
      # A header directly in src/ (the app layer) unless it is a shared foundation.
      if [[ -f src/$target ]] && ! is_foundation "$target"; then report "$line" "$what"; fi
    elif [[ $target =~ ^($forbidden)/ ]]; then
      report "$line" "$what"
    fi
  done < <(includes_of "${files[@]}")
}

check_tree src/platform 'infra|context|commands' "platform includes from a higher layer"
check_tree src/infra 'commands' "infra includes from the app layer"

for name in "${foundations[@]}"; do
  while IFS= read -r line; do
    report "$line" "a shared foundation header includes project code"
  done < <(includes_of "src/$name")
done

if [[ $failed -ne 0 ]]; then
  echo "check-layers: includes must point down: app and commands -> infra -> platform" >&2
  exit 1
fi
echo "check-layers: ok"
