#!/usr/bin/env bash
# Fails when an include points up the layers. From the bottom:
#   src/assets/     the compiled-in asset table: nothing of the project;
#   src/platform/   the Linux layer: assets only;
#   src/infra/      the services: platform and assets;
#   src/context/    the compiled-in application context: platform and assets;
#   analytics/src/  the analytics plug-in: infra, platform and assets (the application reaches
#                   it through a host interface, never the reverse);
#   src/commands/   the command families: infra, context, platform and assets; they see the
#                   application through their own narrow interface (commands/app.hpp), which
#                   the app layer implements, and never include it or the analytics plug-in;
#   src/app/        the app layer: everything.
# The build holds the same order (cmake/layers.cmake: one library per layer, each compiled
# against an include root of its own layer and those below); this script says it in words.
# The few headers directly in src/ hold shared foundations (loggers, the poisoning mutex, the
# application's name): they are open to every layer, and must themselves include nothing of the
# project. An include by a relative name that climbs out of its layer's folder ("../../app/x.hpp")
# is refused whatever it reaches: the compiler finds it beside the including file, past every
# include root. Any other name holding ".." is judged by the name it comes to ("infra/../app/x"
# is "app/x"), in quotes and in angle brackets alike. Usage: check-layers.sh [ROOT] (the repository by default).
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

foundations=(log.hpp log_queue.hpp guarded.hpp app_identity.hpp)
failed=0

is_foundation() {
  local name
  for name in "${foundations[@]}"; do [[ $1 == "$name" ]] && return 0; done
  return 1
}

# Prints "file:line: target" for every include of the files given, quoted or in angle brackets
# (the compiler looks for both in the include roots).
includes_of() {
  grep -HnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*("[^"]+"|<[^>]+>)' "$@" 2>/dev/null |
    sed -E 's/^([^:]+:[0-9]+):.*["<]([^">]+)[">]$/\1: \2/'
}

report() {
  echo "layer violation: $1 ($2)" >&2
  failed=1
}

# check_tree TREE FORBIDDEN WHAT: FORBIDDEN is an alternation of layer names: the top folders
# below src/ and "analytics" for analytics/src/.
check_tree() {
  local tree=$1 forbidden=$2 what=$3
  [[ -d $tree ]] || return 0
  local files
  mapfile -t files < <(find "$tree" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \))
  [[ ${#files[@]} -eq 0 ]] && return 0
  while IFS= read -r line; do
    local file=${line%%:*} target=${line##*: } dir layer
    dir=${file%/*}
    if [[ /$target/ == */../* ]]; then
      local reached
      reached=$(realpath -m --relative-to=. "$dir/$target")
      if [[ $reached != "$tree"/* ]]; then
        report "$line" "a relative include climbs out of its layer's folder to $reached"
        continue
      fi
      [[ -f $reached ]] && continue  # beside the including file, in its own layer
      # Found through an include root: judged by the name it comes to there
      # ("infra/../app/x.hpp" is "app/x.hpp").
      target=$(realpath -m --relative-to=/root "/root/$target")
      if [[ $target == ../* || $target == .. ]]; then
        report "$line" "an include climbs out of the include roots"
        continue
      fi
    fi
    if [[ $target == */* ]]; then
      layer=${target%%/*}
    elif [[ $dir != src && -f $dir/$target ]]; then
      continue  # a header beside the including file: its own module's
    elif [[ -f src/$target ]]; then
      is_foundation "$target" && continue
      layer=app
    elif [[ -f analytics/src/$target ]]; then
      layer=analytics  # the plug-in's headers are named without a folder
    else
      continue  # generated (build settings) or a system header in quotes
    fi
    if [[ $layer =~ ^($forbidden)$ ]]; then report "$line" "$what"; fi
  done < <(includes_of "${files[@]}")
}

check_tree src/assets 'platform|infra|context|commands|analytics|app' \
  "assets include from a higher layer"
check_tree src/platform 'infra|context|commands|analytics|app' \
  "platform includes from a higher layer"
check_tree src/infra 'context|commands|analytics|app' "infra includes from a higher layer"
check_tree src/context 'infra|commands|analytics|app' "context includes from a higher layer"
check_tree analytics/src 'context|commands|app' "analytics includes from a higher layer"
check_tree src/commands 'analytics|app' "commands include from a higher layer"

for name in "${foundations[@]}"; do
  [[ -f src/$name ]] || continue
  while IFS= read -r line; do
    target=${line##*: }
    # The standard library's and other libraries' headers are not project code.
    if [[ -f src/$target || -f analytics/src/$target || ($target == */* && -d src/${target%%/*}) ]]; then
      report "$line" "a shared foundation header includes project code"
    fi
  done < <(includes_of "src/$name")
done

if [[ $failed -ne 0 ]]; then
  echo "check-layers: includes must point down:" \
    "app -> commands, analytics -> context, infra -> platform -> assets" \
    "(commands: infra and context; analytics: infra)" >&2
  exit 1
fi
echo "check-layers: ok"
