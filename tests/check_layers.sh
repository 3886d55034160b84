#!/usr/bin/env bash
# Checks that the code keeps its layers (CODE-MAP.md, "Layers"):
#   check_layers.sh includes SOURCE_DIR  every #include "x/..." of a folder is
#                                        one that folder may use
#   check_layers.sh links DIST_DIR       COMMAND.COM, PKZIP.EXE and PKUNZIP.EXE
#                                        need no curses and hold no presenter
# Prints each breach and exits 1 when there is one.
set -uo pipefail

# Who may include whom: a folder and the folders below it that it may use.
declare -A may_use=(
  [base]="base"
  [runtime]="base runtime"
  [console]="base runtime console"
  [dos]="base runtime dos"
  [screens]="base runtime console dos screens"
  [control]="base runtime console dos screens control tree files jobs extract shell state"
  [tree]="base runtime console dos screens tree files jobs extract shell state"
  [files]="base runtime console dos screens files jobs extract shell state"
  [jobs]="base runtime console dos screens jobs extract shell state"
  [extract]="base runtime console dos screens extract shell state"
  [shell]="base runtime console dos screens shell state"
  [state]="base runtime state"
  [installer]="base runtime console dos installer"
  [tools]="base runtime dos tools"
)
# Single files allowed one more folder: RunProgram shows its child on the
# console's child screen.
declare -A file_may_use=(
  [dos/run_program.cpp]="console"
)
check_includes() {
  local root=$1 bad=0
  cd "$root" || exit 2
  for dir in "${!may_use[@]}"; do
    [ -d "$dir" ] || continue
    while IFS= read -r line; do
      local file=${line%%:*} rest=${line#*:}
      local inc=${rest#*\"}
      inc=${inc%%\"*}
      local to=${inc%%/*}
      [ "$to" = "$inc" ] && continue  # a header of the system or beside it
      local allowed=" ${may_use[$dir]} ${file_may_use[$file]:-} "
      if [[ "$allowed" != *" $to "* ]]; then
        echo "$file: includes $inc ($dir/ may not use $to/)"
        bad=1
      fi
    done < <(grep -rHn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir" --include='*.cpp' --include='*.h' \
               | sed 's/^\([^:]*\):[0-9]*:/\1:/')
    # Only the presenter talks to curses.
    while IFS= read -r file; do
      [ "$file" = console/presenter.cpp ] && continue
      echo "$file: includes curses (only console/presenter.cpp may)"
      bad=1
    done < <(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<n?curses(w)?(\.h|/)' "$dir" --include='*.cpp' --include='*.h')
  done
  [ $bad -eq 0 ] && echo "includes keep the layers"
  return $bad
}

check_links() {
  local dist=$1 bad=0
  for tool in COMMAND.COM PKZIP.EXE PKUNZIP.EXE; do
    if [ ! -x "$dist/$tool" ]; then
      echo "$tool: not built in $dist"
      bad=1
      continue
    fi
    if ldd "$dist/$tool" | grep -Ei 'curses|tinfo'; then
      echo "$tool: links curses"
      bad=1
    fi
    if nm -C "$dist/$tool" | grep -E ' (Presenter|Console)[A-Za-z]*\('; then
      echo "$tool: holds the console"
      bad=1
    fi
  done
  [ $bad -eq 0 ] && echo "the tools link no console and no curses"
  return $bad
}

case "${1:-}" in
  includes) check_includes "${2:?source directory}" ;;
  links) check_links "${2:?installation directory}" ;;
  *)
    echo "usage: $0 includes SOURCE_DIR | links DIST_DIR" >&2
    exit 2
    ;;
esac
