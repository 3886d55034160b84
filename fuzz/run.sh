#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time, then
# merges what it found into the kept corpus (fuzz/corpus/<target>), keeping
# only the inputs that add coverage. Exits non-zero when a target crashed;
# the crashing inputs are left in fuzz/out/artifacts/<target>/.
#
#   fuzz/run.sh [--smoke] [seconds per target, default 60] [target ...]
#
# --smoke (CI): runs each target from a copy of its corpus and keeps the
# corpus as it is (no merge back), so the checkout is left unchanged.
# BKD_FUZZ_OUT names another build directory (default fuzz/out).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${BKD_FUZZ_OUT:-$here/out}"
merge=1
if [ "${1:-}" = --smoke ]; then
  merge=0
  shift
fi
seconds="${1:-60}"
shift || true

# The main project builds the targets with -DBKD_FUZZ=ON (fuzz/CMakeLists.txt).
cmake -S "$here/.." -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBKD_FUZZ=ON -DBKD_TESTS=OFF >/dev/null || exit 2
jobs="${BKD_FUZZ_JOBS:-$(nproc)}"
cmake --build "$out" -j"$jobs" --target bkd_fuzz_targets >/dev/null \
  || { cmake --build "$out" --target bkd_fuzz_targets 2>&1 | tail -40; exit 2; }

# The targets and the largest input each is given.
declare -A max_len=(
  [listing_reader_fuzz]=4096
  [command_line_fuzz]=1024
  [list_file_fuzz]=2048
  [screen_image_fuzz]=1024
  [text_file_fuzz]=9000
  [zip_layout_fuzz]=8192
  [aes_reader_fuzz]=2048
  [member_extract_fuzz]=4096
)
# Flags of single targets: PKUNZIP's own messages kept out of the log.
declare -A extra_flags=(
  [member_extract_fuzz]="-close_fd_mask=3"
)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(listing_reader_fuzz command_line_fuzz list_file_fuzz screen_image_fuzz
  text_file_fuzz zip_layout_fuzz aes_reader_fuzz member_extract_fuzz)

# The chroots of member_extract_fuzz runs that have ended: their mounts
# went with them (a mount namespace of their own), so what is left are
# directories and empty files. Each is named by the process that made it.
drop_scratch_roots() {
  local d pid
  for d in /tmp/bkd_fuzz_extract.*.*; do
    [ -d "$d" ] || continue
    pid=${d#/tmp/bkd_fuzz_extract.}
    pid=${pid%%.*}
    [ -e "/proc/$pid" ] || rm -rf --one-file-system "$d"
  done
  return 0
}

failed=()
for t in "${targets[@]}"; do
  len="${max_len[$t]:-}"
  if [ -z "$len" ] || [ ! -x "$out/$t" ]; then
    echo "no such target: $t" >&2
    failed+=("$t")
    continue
  fi
  # The extraction runs chrooted, which needs root.
  if [ "$t" = member_extract_fuzz ] && [ "$(id -u)" != 0 ]; then
    echo "== $t: skipped (its chroot needs root)"
    continue
  fi
  corpus="$here/corpus/$t"
  work="$out/work/$t"
  artifacts="$out/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  rm -rf "$work" && mkdir -p "$work"
  cp -a "$corpus/." "$work/" 2>/dev/null || true

  echo "== $t: ${seconds}s, inputs up to $len bytes"
  log="$out/$t.log"
  # shellcheck disable=SC2086
  "$out/$t" "$work" -max_total_time="$seconds" -max_len="$len" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" ${extra_flags[$t]:-} >"$log" 2>&1
  rc=$?
  drop_scratch_roots
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)" "$log" | sed 's/^/   /'
  if [ $rc -ne 0 ]; then
    echo "   CRASHED (exit $rc), see $log and $artifacts/" >&2
    grep -E "ERROR|SUMMARY|^[a-z ]+: " "$log" | head -5 | sed 's/^/   /' >&2
    failed+=("$t")
    continue
  fi
  [ $merge -eq 1 ] || continue

  # Keep the smallest set of inputs that reaches every branch the old and
  # new ones reach (hit counts left aside, so that the set stays small), and
  # every seed_* and regression_* input under its own name.
  merged="$out/merged/$t"
  rm -rf "$merged" && mkdir -p "$merged"
  if "$out/$t" -merge=1 -use_counters=0 -max_len="$len" "$merged" "$corpus" "$work" \
      >"$out/$t.merge.log" 2>&1 && drop_scratch_roots; then
    for r in "$corpus"/seed_* "$corpus"/regression_*; do
      [ -f "$r" ] && rm -f "$merged/$(sha1sum "$r" | cut -d' ' -f1)"
    done
    find "$corpus" -type f ! -name 'seed_*' ! -name 'regression_*' -delete
    cp -a "$merged/." "$corpus/"
    echo "   corpus: $(find "$corpus" -type f | wc -l) files, $(cat "$corpus"/* | wc -c) bytes"
  else
    echo "   merge failed, see $out/$t.merge.log" >&2
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
echo "all targets ran clean"
