#!/usr/bin/env bash
# Checks that the code keeps its layers (CODE-MAP.md, "Layers"):
#   check_layers.sh includes SOURCE_DIR  every folder holding sources is in the
#                                        table below, and every #include of one
#                                        of our headers, "..." or <...>, is one
#                                        its folder may use
#   check_layers.sh graph SOURCE_DIR     prints which folder of the front end
#                                        includes which (how many includes),
#                                        and fails on two that include each
#                                        other
#   check_layers.sh links DIST_DIR       COMMAND.COM, PKZIP.EXE and PKUNZIP.EXE
#                                        need no curses and hold no presenter
# Prints each breach and exits 1 when there is one.
set -uo pipefail

# The front end's folders, each including only those after it.
frontend=(control tree files jobs extract shell state)

# What each part uses directly; it may include its own headers and those of
# everything it uses, directly or through another part. dos/run_program.*
# is a part of its own (bkd_dos_programs): the rest of dos/ may not use it.
declare -A uses=(
  [base]=""
  [runtime]="base"
  [console]="runtime"
  [dos]="runtime"
  [dos/run_program]="dos console"
  [screens]="console dos"
  [installer]="console dos/run_program"
  [tools]="dos"
)
for ((i = 0; i < ${#frontend[@]}; i++)); do
  uses[${frontend[i]}]="screens dos/run_program ${frontend[*]:i+1}"
done
# Folders of tests, benchmarks, fuzz targets and pictures: they may include
# every part.
free_folders=" tests bench fuzz docs "

# The part a header or source belongs to (a path from the source root).
part_of() {
  case $1 in
    dos/run_program.*) echo dos/run_program ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

# Fills may_use[part] with " part and all it uses, directly or not ".
declare -A may_use=()
closure_of() {
  local seen=" $1 " todo=("$1") next
  while [ ${#todo[@]} -gt 0 ]; do
    next=${todo[0]}
    todo=("${todo[@]:1}")
    for u in ${uses[$next]:-}; do
      [[ "$seen" == *" $u "* ]] && continue
      seen+="$u "
      todo+=("$u")
    done
  done
  echo "$seen"
}
for part in "${!uses[@]}"; do may_use[$part]=$(closure_of "$part"); done

# The top folders holding C or C++ sources, build trees and hidden ones left out.
source_folders() {
  local d
  for d in */; do
    d=${d%/}
    [ -e "$d/CMakeCache.txt" ] && continue
    find "$d" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.cc' -o -name '*.hpp' \) \
      -print -quit | grep -q . && echo "$d"
  done
}

# Prints "file<TAB>target" for every include of one of our headers in the
# folder, target as a path from the source root; "..." and <...> alike, a
# path beside the including file or through ".." resolved.
include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]*)[>"]'
our_includes() {
  local dir=$1 line file inc top rel
  while IFS= read -r line; do
    file=${line%%:*}
    inc=${line#*:}
    [[ "$inc" =~ $include_pattern ]] || continue
    inc=${BASH_REMATCH[1]}
    top=${inc%%/*}
    if [ "$top" != "$inc" ] && [ -d "$top" ] && [ "$top" != . ] && [ "$top" != .. ]; then
      printf '%s\t%s\n' "$file" "$inc"
    elif [ -e "${file%/*}/$inc" ]; then
      rel=$(realpath -m --relative-to=. "${file%/*}/$inc")
      printf '%s\t%s\n' "$file" "$rel"
    fi
  done < <(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.cc' -o -name '*.hpp' \) \
             -exec grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' {} +)
}

check_includes() {
  local root=$1 bad=0 dir file inc from to
  cd "$root" || exit 2
  for dir in $(source_folders); do
    if [ -z "${uses[$dir]+known}" ] && [[ "$free_folders" != *" $dir "* ]]; then
      echo "$dir/: a folder in no layer (add it to tests/check_layers.sh and CODE-MAP.md)"
      bad=1
      continue
    fi
    while IFS=$'\t' read -r file inc; do
      from=$(part_of "$file")
      to=$(part_of "$inc")
      if [[ "$inc" == ../* ]]; then
        echo "$file: includes $inc, outside the source tree"
        bad=1
      elif [ -z "${uses[$to]+known}" ] && [[ "$free_folders" != *" $to "* ]]; then
        echo "$file: includes $inc ($to/ is a folder in no layer)"
        bad=1
      elif [[ "$free_folders" != *" $from "* ]] && [[ "${may_use[$from]}" != *" $to "* ]]; then
        echo "$file: includes $inc ($from/ may not use $to/)"
        bad=1
      fi
    done < <(our_includes "$dir")
    # Only the presenter talks to curses.
    while IFS= read -r file; do
      [ "$file" = console/presenter.cpp ] && continue
      echo "$file: includes curses (only console/presenter.cpp may)"
      bad=1
    done < <(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](n?curses(w)?(\.h|/)|term\.h)' "$dir" \
               --include='*.cpp' --include='*.h' --include='*.c' --include='*.cc' --include='*.hpp')
  done
  [ $bad -eq 0 ] && echo "includes keep the layers"
  return $bad
}

# The front end's include graph: one line per folder, the folders it
# includes in the front end's order, then those below it.
print_graph() {
  local root=$1 bad=0 file inc from to
  cd "$root" || exit 2
  declare -A count=()
  for from in "${frontend[@]}"; do
    [ -d "$from" ] || continue
    while IFS=$'\t' read -r file inc; do
      to=$(part_of "$inc")
      [ "$to" = "$from" ] && continue
      count["$from $to"]=$((${count["$from $to"]:-0} + 1))
    done < <(our_includes "$from")
  done
  local order=("${frontend[@]}" screens dos/run_program dos console runtime base) line
  for from in "${frontend[@]}"; do
    line=$(printf '%-8s ->' "$from")
    for to in "${order[@]}"; do
      [ -n "${count["$from $to"]:-}" ] && line+=" $to (${count["$from $to"]})"
    done
    echo "$line"
  done
  for ((i = 0; i < ${#frontend[@]}; i++)); do
    for ((j = i + 1; j < ${#frontend[@]}; j++)); do
      from=${frontend[i]}
      to=${frontend[j]}
      if [ -n "${count["$from $to"]:-}" ] && [ -n "${count["$to $from"]:-}" ]; then
        echo "$from <-> $to: they include each other"
        bad=1
      elif [ -n "${count["$to $from"]:-}" ]; then
        echo "$to -> $from: against the order"
        bad=1
      fi
    done
  done
  [ $bad -eq 0 ] && echo "every include of the front end points down its order: ${frontend[*]}"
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
  graph) print_graph "${2:?source directory}" ;;
  links) check_links "${2:?installation directory}" ;;
  *)
    echo "usage: $0 includes SOURCE_DIR | graph SOURCE_DIR | links DIST_DIR" >&2
    exit 2
    ;;
esac
