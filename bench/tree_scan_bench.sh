#!/bin/sh
# Times the tree scan of a generated tree against `find -maxdepth 3 -type d`
# on the same tree in the same run. Usage:
#   bench/tree_scan_bench.sh BUILD_DIR [WIDTH] [RUNS]
# WIDTH w makes w first-level directories, each with w subdirectories, each
# with w more (w + w^2 + w^3 directories; 22 gives 11,154).
set -eu
build=${1:?usage: tree_scan_bench.sh BUILD_DIR [WIDTH] [RUNS]}
width=${2:-22}
runs=${3:-20}
bench="$build/bench/tree_scan_bench"
tree=$(mktemp -d "${TMPDIR:-/tmp}/tree-scan-bench.XXXXXX")
trap 'rm -rf "$tree"' EXIT INT TERM

# The tree: D01..Dww, each holding S01..Sww, each holding T01..Tww.
names=$(seq -f '%02g' 1 "$width")
for a in $names; do
  for b in $names; do
    for c in $names; do
      echo "$tree/D$a/S$b/T$c"
    done
  done
done | xargs mkdir -p

total=$(find "$tree" -mindepth 1 -maxdepth 3 -type d | wc -l)
echo "tree: width $width, $total directories on three levels"

"$bench" "$tree" "$runs"

# find over the same tree, the same number of runs; the median.
i=0
times=""
while [ "$i" -lt "$runs" ]; do
  start=$(date +%s%N)
  find "$tree" -maxdepth 3 -type d > /dev/null
  end=$(date +%s%N)
  times="$times $(( (end - start) / 1000 ))"
  i=$((i + 1))
done
median=$(printf '%s\n' $times | sort -n | awk '{ a[NR] = $1 } END { printf "%.3f", a[int(NR / 2) + 1] / 1000 }')
echo "find -maxdepth 3 -type d: median $median ms over $runs runs (a process each); $((1 + width + width * width)) directories opened"
