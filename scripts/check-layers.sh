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
# project.
# The includes judged are the ones the preprocessor really follows (its -H trace, every file
# preprocessed on its own against the whole tree), so a name spelled through a macro, a "..", or
# angle brackets is judged by the file it reaches. An include by a relative name that climbs out
# of its layer's folder ("../../app/x.hpp") is refused whatever it reaches: the compiler finds it
# beside the including file, past every include root. No build is needed; the system's headers
# are left unread (-nostdinc), which keeps the check quick. Usage: check-layers.sh [ROOT] (the
# repository by default); CXX names the compiler (g++ by default).
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"
cxx=${CXX:-g++}

foundations=(log.hpp log_queue.hpp guarded.hpp app_identity.hpp)
trees=(src/assets src/platform src/infra src/context analytics/src src/commands)
failed=0

report() {
  echo "layer violation: $1 ($2)" >&2
  failed=1
}

is_foundation() {
  local name
  for name in "${foundations[@]}"; do [[ $1 == "src/$name" ]] && return 0; done
  return 1
}

# Sets `layer` to the layer a file is in: the top folder below src/, "analytics" for
# analytics/src/, "foundation" for a shared header of src/, and "app" for any other file directly
# in src/; empty for a file outside the project's sources. (No subshells: this runs per include.)
layer_of() {
  layer=
  case $1 in
    analytics/src/*) layer=analytics ;;
    src/*/*) layer=${1#src/} layer=${layer%%/*} ;;
    src/*) if is_foundation "$1"; then layer=foundation; else layer=app; fi ;;
  esac
}

# What each layer may not include: its own layer and those below it are allowed.
declare -A forbidden=(
  [assets]='platform|infra|context|commands|analytics|app'
  [platform]='infra|context|commands|analytics|app'
  [infra]='context|commands|analytics|app'
  [context]='infra|commands|analytics|app'
  [analytics]='context|commands|app'
  [commands]='analytics|app'
)

# Sets `tree` to the folder whose files a relative include of this file may reach: its layer's.
tree_of() {
  tree=
  local t
  for t in "${trees[@]}"; do [[ $1 == "$t"/* ]] && tree=$t && return; done
  return 0
}

files=()
for tree in "${trees[@]}"; do
  [[ -d $tree ]] && mapfile -t -O "${#files[@]}" files < <(find "$tree" -type f \
    \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) | sort)
done
for name in "${foundations[@]}"; do [[ -f src/$name ]] && files+=("src/$name"); done
[[ ${#files[@]} -eq 0 ]] && { echo "check-layers: ok"; exit 0; }

work=$(mktemp -d)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$work"' EXIT

# Each file preprocessed on its own: -H traces every header it opens, one dot per depth; -M -MG
# lists besides the names it found nowhere. The app layer may include everything: its files are
# left out.
jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 4)) && jobs=4
printf '%s\n' "${files[@]}" | CXX=$cxx WORK=$work xargs -d '\n' -P "$jobs" -I{} bash -c '
  out=$WORK/$(printf %s "$1" | tr / %)
  if ! "$CXX" -std=c++23 -x c++ -nostdinc -nostdinc++ -M -MG -MT x -MF "$out.d" -H -I src \
      -I analytics/src "$1" >/dev/null 2>"$out.h"; then
    echo "check-layers: $1 cannot be preprocessed:" >&2
    grep -v "^\.\+ " "$out.h" >&2 || true
    exit 255
  fi' _ {} || exit 1

# Every include followed, as "includer|name|": the -H trace's depth names the includer; and every
# name found nowhere (neither beside the file nor in the include roots) that climbs, as
# "file|name|missing".
edges=$work/edges
printf '%s\n' "${files[@]}" | WORK=$work awk '
  {
    tu = $0
    base = tu
    gsub("/", "%", base)
    base = ENVIRON["WORK"] "/" base
    while ((getline line < (base ".h")) > 0) {
      if (line !~ /^\.+ /) continue
      depth = index(line, " ") - 1
      path = substr(line, depth + 2)
      stack[depth] = path
      print (depth == 1 ? tu : stack[depth - 1]) "|" path "|"
    }
    close(base ".h")
    while ((getline line < (base ".d")) > 0) {
      n = split(line, names, " ")
      for (i = 1; i <= n; i++)
        if (("/" names[i] "/") ~ /\/\.\.\// && system("test -e \"" names[i] "\"") != 0)
          print tu "|" names[i] "|missing"
    }
    close(base ".d")
  }' | sort -u >"$edges"

# The file each followed name reaches, relative to the root.
mapfile -t spelled < <(cut -d'|' -f2 "$edges" | sort -u)
declare -A reached=()
if [[ ${#spelled[@]} -gt 0 ]]; then
  mapfile -t resolved < <(realpath -m --relative-to=. -- "${spelled[@]}")
  for i in "${!spelled[@]}"; do reached[${spelled[$i]}]=${resolved[$i]}; done
fi

while IFS='|' read -r includer name missing; do
  line="$includer: $name"
  if [[ -n $missing ]]; then
    report "$line" "an include climbs out of the include roots"
    continue
  fi
  target=${reached[$name]}
  layer_of "$includer"
  from=$layer
  [[ -z $from ]] && continue
  layer_of "$target"
  to=$layer
  # Found beside the including file by a name that leaves its layer's folder.
  dir=${includer%/*}
  tree_of "$includer"
  if [[ $name == "$dir"/* && /${name#"$dir"/}/ == */../* && -n $tree && $target != "$tree"/* ]]; then
    report "$line" "a relative include climbs out of its layer's folder to $target"
    continue
  fi
  if [[ -z $to ]]; then
    [[ /$name/ == */../* ]] && report "$line" "an include climbs out of the include roots"
    continue
  fi
  if [[ $from == foundation ]]; then
    report "$line" "a shared foundation header includes project code"
  elif [[ $to != foundation && $to =~ ^(${forbidden[$from]:-none})$ ]]; then
    report "$line" "$from includes from a higher layer: $target"
  fi
done <"$edges"

if [[ $failed -ne 0 ]]; then
  echo "check-layers: includes must point down:" \
    "app -> commands, analytics -> context, infra -> platform -> assets" \
    "(commands: infra and context; analytics: infra)" >&2
  exit 1
fi
echo "check-layers: ok"
