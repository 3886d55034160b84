#!/usr/bin/env bash
# Shows that tests/check_layers.sh fails on each kind of breach: copies the
# sources into a scratch tree, checks that the copy passes, then makes one
# breach at a time and checks that the layers' check fails and names it.
#   check_layers_test.sh SOURCE_DIR DIST_DIR
set -uo pipefail
source_dir=$(realpath "${1:?source directory}")
dist_dir=$(realpath "${2:?installation directory}")
check=$source_dir/tests/check_layers.sh

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/src
mkdir "$tree"
for d in "$source_dir"/*/; do
  [ -e "$d/CMakeCache.txt" ] && continue
  cp -r "$d" "$tree/"
done

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# Runs the check in the scratch tree; expects its exit code and a line of
# its output holding the given text.
expect() {
  local mode=$1 want_rc=$2 want_text=$3 target=${4:-$tree} out rc
  out=$("$check" "$mode" "$target" 2>&1)
  rc=$?
  if [ "$rc" != "$want_rc" ]; then
    fail "$mode: exit $rc, not $want_rc; output:"$'\n'"$out"
  elif ! grep -qF -- "$want_text" <<<"$out"; then
    fail "$mode: no line with \"$want_text\"; output:"$'\n'"$out"
  else
    echo "ok: $mode: $(grep -F -- "$want_text" <<<"$out" | head -1)"
  fi
}

expect includes 0 "includes keep the layers"
expect graph 0 "every include of the front end points down its order"

# One breach per row: the mode, the file, the line added to it (the file is
# made when it is not there), and what the check must say.
breaches=(
  "includes|screens/confirm_exit.cpp|#include \"control/control.h\"|screens/ may not use control/"
  "includes|tools/archive/pkzip_main.cpp|#include <console/console.h>|tools/ may not use console/"
  "includes|tools/command/command_main.cpp|  #  include   \"dos/run_program.h\"|tools/ may not use dos/run_program/"
  "includes|dos/drives.cpp|#include \"dos/run_program.h\"|dos/ may not use dos/run_program/"
  "includes|base/text.h|#include <runtime/runtime.h>|base/ may not use runtime/"
  "includes|extract/extract_screen.cpp|#include \"jobs/jobs.h\"|extract/ may not use jobs/"
  "includes|state/shared_state.cpp|#include \"control/control.h\"|state/ may not use control/"
  "includes|files/file_list.cpp|#include \"../control/control.h\"|files/ may not use control/"
  "includes|installer/installer_flow.cpp|#include \"files/files.h\"|installer/ may not use files/"
  "includes|dos/drives.cpp|#include <ncursesw/curses.h>|dos/drives.cpp: includes curses"
  "includes|plugins/plugin.cpp|#include \"control/control.h\"|plugins/: a folder in no layer"
  "graph|jobs/option_menus.cpp|#include \"files/files.h\"|files <-> jobs: they include each other"
  "graph|shell/shell.cpp|#include \"files/files.h\"|shell -> files: against the order"
)
for row in "${breaches[@]}"; do
  IFS='|' read -r mode file line text <<<"$row"
  saved=
  if [ -e "$tree/$file" ]; then
    saved=$scratch/saved
    cp "$tree/$file" "$saved"
  else
    mkdir -p "$(dirname "$tree/$file")"
  fi
  printf '%s\n' "$line" >>"$tree/$file"
  expect "$mode" 1 "$text"
  if [ -n "$saved" ]; then
    mv "$saved" "$tree/$file"
  else
    rm -r "${tree:?}/${file%%/*}"
  fi
done
expect includes 0 "includes keep the layers"

# The links: the front end itself in the tools' places links curses.
fake=$scratch/dist
mkdir "$fake"
for tool in COMMAND.COM PKZIP.EXE PKUNZIP.EXE; do ln -s "$dist_dir/bkd" "$fake/$tool"; done
expect links 1 "COMMAND.COM: links curses" "$fake"
expect links 0 "the tools link no console and no curses" "$dist_dir"

[ $failed -eq 0 ] && echo "the layers' check fails on every breach"
exit $failed
