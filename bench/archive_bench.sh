#!/usr/bin/env bash
# Measures PKZIP.EXE and PKUNZIP.EXE against Info-ZIP zip and unzip on one
# corpus of real files (a copy of part of /usr/share/doc and a few shared
# libraries, about 100 MB), and the peak memory of zipping a 300 MiB and a
# 3 GiB file. Run by hand, never by CTest:
#
#   bench/archive_bench.sh [build-dir]      (default: build)
#   BENCH_CORES=2 bench/archive_bench.sh    (every tool limited to 2 cores)
#
# Each timing is the best of three runs; ratios are ours / theirs (below 1
# means faster or smaller). Everything is made in a scratch directory that
# is removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
dist=$build/dist
pkzip=$dist/PKZIP.EXE
pkunzip=$dist/PKUNZIP.EXE
for tool in "$pkzip" "$pkunzip"; do
  [ -x "$tool" ] || { echo "missing $tool: build the pkzip and pkunzip targets first" >&2; exit 2; }
done
for tool in zip unzip; do
  command -v $tool >/dev/null || { echo "missing $tool (apt-get install $tool)" >&2; exit 2; }
done
if [ ! -x /usr/bin/time ]; then
  echo "installing GNU time for the peak memory figures" >&2
  apt-get install -y -qq time >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/archive-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# ---- The corpus -----------------------------------------------------------
corpus=$work/corpus
mkdir -p "$corpus/doc" "$corpus/lib"
total=0
for d in $(ls /usr/share/doc | sort); do
  size=$(du -sLk "/usr/share/doc/$d" 2>/dev/null | cut -f1 || echo 0)
  cp -rL "/usr/share/doc/$d" "$corpus/doc/" 2>/dev/null || true
  total=$((total + size))
  [ $total -gt 75000 ] && break
done
for lib in libcrypto.so.3 libperl.so.5.36 libpython3.11.so.1.0 libstdc++.so.6 libc.so.6; do
  [ -e "/usr/lib/x86_64-linux-gnu/$lib" ] && cp -L "/usr/lib/x86_64-linux-gnu/$lib" "$corpus/lib/"
done
corpus_bytes=$(du -sb "$corpus" | cut -f1)
corpus_files=$(find "$corpus" -type f | wc -l)

# Every measured command runs on the first BENCH_CORES cores when it is set.
pin=()
if [ -n "${BENCH_CORES:-}" ]; then pin=(taskset -c "0-$((BENCH_CORES - 1))"); fi

# best_time CMD...: the shortest elapsed time of three runs, in seconds.
best_time() {
  local best="" t
  for _ in 1 2 3; do
    [ -n "${PREPARE:-}" ] && eval "$PREPARE"
    /usr/bin/time -f "%e" -o "$work/time.out" "${pin[@]}" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t=$(tail -1 "$work/time.out")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

# peak_rss CMD...: maximum resident set size in KiB.
peak_rss() {
  /usr/bin/time -v -o "$work/time.out" "${pin[@]}" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  awk -F: '/Maximum resident set size/ {gsub(/ /,"",$2); print $2}' "$work/time.out"
}

ratio() { awk "BEGIN{ if ($2 == 0) print \"-\"; else printf \"%.2f\", $1 / $2 }"; }

cd "$corpus"
rm -f "$work"/*.zip
PREPARE="rm -f $work/pk9.zip"
t_pk9=$(best_time "$pkzip" -ex "$work/pk9.zip" doc lib)
PREPARE="rm -f $work/z9.zip"
t_z9=$(best_time zip -q -r -9 "$work/z9.zip" doc lib)
PREPARE="rm -f $work/pk1.zip"
t_pk1=$(best_time "$pkzip" -es "$work/pk1.zip" doc lib)
PREPARE="rm -f $work/z1.zip"
t_z1=$(best_time zip -q -r -1 "$work/z1.zip" doc lib)
s_pk9=$(stat -c %s "$work/pk9.zip")
s_z9=$(stat -c %s "$work/z9.zip")
s_pk1=$(stat -c %s "$work/pk1.zip")
s_z1=$(stat -c %s "$work/z1.zip")

# Both extract the same archive (the one zip -9 wrote) into a fresh directory.
cd "$work"
PREPARE="rm -rf $work/x && mkdir $work/x"
t_pkx=$(best_time "$pkunzip" -o z9.zip x/)
t_ux=$(best_time unzip -q -o z9.zip -d x)
PREPARE=""
t_pkt=$(best_time "$pkunzip" -t z9.zip)
t_ut=$(best_time unzip -tq z9.zip)
unzip -tq pk9.zip >/dev/null && unzip -tq pk1.zip >/dev/null || { echo "unzip -t failed on our archives" >&2; exit 1; }

# ---- Peak memory against file size ----------------------------------------
truncate -s 300M "$work/m300.bin"
truncate -s 3G "$work/m3g.bin"
rss_300=$(peak_rss "$pkzip" -ex "$work/m300.zip" "$work/m300.bin")
rm -f "$work/m300.bin" "$work/m300.zip"
rss_3g=$(peak_rss "$pkzip" -ex "$work/m3g.zip" "$work/m3g.bin")
rss_3g_t=$(peak_rss "$pkunzip" -t "$work/m3g.zip")
rm -f "$work/m3g.bin" "$work/m3g.zip"

cat <<EOF
corpus: $corpus_files files, $corpus_bytes bytes; ${BENCH_CORES:-$(nproc)} cores
| case | ours | Info-ZIP | time ratio | size ratio |
|---|---|---|---|---|
| PKZIP -ex vs zip -9 | ${t_pk9} s, $s_pk9 B | ${t_z9} s, $s_z9 B | $(ratio "$t_pk9" "$t_z9") | $(ratio "$s_pk9" "$s_z9") |
| PKZIP -es vs zip -1 | ${t_pk1} s, $s_pk1 B | ${t_z1} s, $s_z1 B | $(ratio "$t_pk1" "$t_z1") | $(ratio "$s_pk1" "$s_z1") |
| PKUNZIP -o vs unzip -o | ${t_pkx} s | ${t_ux} s | $(ratio "$t_pkx" "$t_ux") | |
| PKUNZIP -t vs unzip -t | ${t_pkt} s | ${t_ut} s | $(ratio "$t_pkt" "$t_ut") | |
peak memory (maximum RSS): PKZIP -ex 300 MiB file $rss_300 KiB, 3 GiB file $rss_3g KiB; PKUNZIP -t 3 GiB member $rss_3g_t KiB
EOF
