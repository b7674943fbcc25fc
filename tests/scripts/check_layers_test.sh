#!/usr/bin/env bash
# The layer check on a small tree of its own: a tree whose includes point down passes, and one
# upward include from any layer fails it, naming the file, however the include is spelled.
set -euo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# Each file says its own name: the preprocessor takes two "#pragma once" headers of the same
# bytes and time for one.
put() { mkdir -p "$(dirname "$tree/$1")"; printf '%s\n' "// $1" "${@:2}" >"$tree/$1"; }
# The include line for a name: in angle brackets when it comes with them, else in quotes.
# A name after "=" is spelled through a macro.
include_line() {
  if [[ $1 == =\<* ]]; then
    printf '#define GLIMMERFOLD_TARGET %s\n#include GLIMMERFOLD_TARGET\n' "${1#=}"
  elif [[ $1 == =* ]]; then
    printf '#define GLIMMERFOLD_TARGET "%s"\n#include GLIMMERFOLD_TARGET\n' "${1#=}"
  elif [[ $1 == \<* ]]; then echo "#include $1"; else echo "#include \"$1\""; fi
}

# A tree in which every layer uses the one below it, and the foundations are open to all.
put src/log.hpp '#pragma once'
put src/app/app.hpp '#include "commands/settings.hpp"' '#include "analytics.hpp"'
put src/assets/asset_table.hpp '#pragma once'
put src/platform/shell.hpp '#include "assets/asset_table.hpp"' '#include "log.hpp"'
put src/infra/config/store.hpp '#include "platform/shell.hpp"' '#include "log.hpp"' \
  '#include <platform/shell.hpp>' '#include <vector>' '#include <spdlog/spdlog.h>'
put src/context/permissions.hpp '#include "platform/shell.hpp"'
put analytics/src/analytics.hpp '#include "config.hpp"' '#include "platform/shell.hpp"'
put analytics/src/config.hpp '#include "log.hpp"'
put src/commands/settings.hpp '#include "commands/app.hpp"' '#include "infra/config/store.hpp"'
# A relative name that stays inside its own layer is that layer's business.
put src/infra/config/reader.cpp '#include "../config/store.hpp"'
# A header included by the file that includes it: an upward include of it is its own.
put src/infra/config/reach.hpp '#pragma once'
# A name the tree has nowhere (a system or generated header) is no layer's.
put src/platform/system.cpp '#include <sys/stat.h>' '#include "build_settings.hpp"'

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! out=$("$script" "$tree" 2>&1); then fail "a tree whose includes point down: $out"; fi

# file | include that points up
cases=(
  'src/assets/bad.cpp|platform/shell.hpp'
  'src/platform/bad.cpp|infra/config/store.hpp'
  'src/platform/bad.cpp|app/app.hpp'
  'src/infra/bad.cpp|commands/settings.hpp'
  'src/infra/bad.cpp|context/permissions.hpp'
  'src/infra/bad.cpp|analytics.hpp'
  'src/context/bad.cpp|infra/config/store.hpp'
  'src/context/bad.cpp|app/app.hpp'
  'analytics/src/bad.cpp|commands/settings.hpp'
  'analytics/src/bad.cpp|app/app.hpp'
  'src/commands/bad.cpp|analytics.hpp'
  'src/commands/bad.cpp|app/app.hpp'
  'src/log.hpp|platform/shell.hpp'
  'src/log.hpp|<platform/shell.hpp>'
  # Relative names climb past the include roots, up or down alike.
  'src/infra/config/bad.cpp|../../app/app.hpp'
  'src/infra/bad.cpp|../platform/shell.hpp'
  'src/platform/bad.cpp|./../infra/config/store.hpp'
  'analytics/src/bad.cpp|../../src/app/app.hpp'
  # A name that climbs inside an include root comes to a higher layer, quoted or in brackets.
  'src/infra/bad.cpp|infra/../app/app.hpp'
  'src/infra/bad.cpp|<infra/../app/app.hpp>'
  'src/infra/bad.cpp|<app/app.hpp>'
  'src/platform/bad.cpp|<infra/config/store.hpp>'
  'src/platform/bad.cpp|platform/../../app/app.hpp'
  # Spelled through a macro, the include is judged by the file it reaches.
  'src/infra/bad.cpp|=../app/app.hpp'
  'src/infra/config/bad.cpp|=../../app/app.hpp'
  'src/infra/bad.cpp|=app/app.hpp'
  'src/infra/bad.cpp|=<context/permissions.hpp>'
  # An upward include in a header is refused, naming the header.
  'src/infra/config/reach.hpp|app/app.hpp'
)
for case in "${cases[@]}"; do
  file=${case%%|*} include=${case#*|}
  saved=""
  [[ -f $tree/$file ]] && saved=$(cat "$tree/$file")
  put "$file" "$(include_line "$include")"
  if out=$("$script" "$tree" 2>&1); then
    fail "$file including $include passed"
  elif [[ $out != *"$file"* ]]; then
    fail "$file including $include: the report does not name the file: $out"
  fi
  if [[ -n $saved ]]; then printf '%s\n' "$saved" >"$tree/$file"; else rm "$tree/$file"; fi
done

if [[ $failures -ne 0 ]]; then exit 1; fi
echo "check-layers test: ok (${#cases[@]} upward includes refused)"
