#!/usr/bin/env bash
# The archivers' table of figures: PKZIP.EXE and PKUNZIP.EXE side by side
# with Info-ZIP's zip and unzip and with 7-Zip (7zz), on corpora anyone has
# (/usr/lib, /usr/share, generated tiny files). Run by hand, never by CTest:
#
#   bench/archive_table.sh [build-dir]          every row, all cores
#   BENCH_CORES=2 bench/archive_table.sh        every tool on cores 0 and 1
#   BENCH_ROWS="lib tiny" bench/archive_table.sh   some rows only
#   BENCH_RUNS=5 (paired runs a row, default 5), BENCH_SEVEN_RUNS=1 (7zz's)
#   BENCH_SEVEN_ROWS="lib tiny"  rows that run 7zz too (default all; its
#                                -mx=9 takes minutes on the 1 GB file)
#   BENCH_CACHE=/var/tmp/bkd-bench  keeps the corpora between runs
#
# Rows (BENCH_ROWS words):
#   lib      the biggest shared library under /usr/lib: PKZIP -ex vs zip -9, -es vs zip -1
#   mixed    1 GB made by joining files of /usr/lib and /usr/share: -ex vs zip -9
#   tiny     20,000 generated tiny files (about 42 MB): -ex vs zip -9
#   memory   PKZIP -ex peak memory: the biggest library, 559 shared libraries
#   text     extracting a 238 MB text corpus from /usr/share: PKUNZIP -o vs unzip -o
#   tinyx    extracting the 20,000 tiny files, into an empty directory and over them
#   fsx      the same on three file systems: a tmpfs, a journaled ext4 image
#            mounted from a file (loop), and the disk under TMPDIR (root only)
#   test     PKUNZIP -t vs unzip -t on the tiny files, the text corpus and the library
#   list     PKUNZIP -t of 70,000 members with an @list naming them all vs no list
#   million  an archive of 1,000,000 tiny members (about 125 MB, made once by
#            Python's zipfile): PKUNZIP -v, -t and extraction beside unzip -v,
#            unzip -t, unzip and 7zz l, t, x, time and peak memory of each
#            (BENCH_MILLION_RUNS rounds, default 3; not in the default rows)
#   scale    trees of N tiny files (BENCH_SCALE, default 10000 100000 1000000;
#            100 to 1,000 bytes, 1,000 a directory): -ex vs zip -9 and -es vs
#            zip -1 (7zz -mx=9, -mx=1 for the sizes in BENCH_SEVEN_SCALE,
#            default 10000 100000), time, size and every tool's peak memory,
#            microseconds a file; the largest tree's archive tested by
#            unzip -t and 7zz t; then an update of that archive (PKZIP -u vs
#            zip -u after touching 1,000 files) and one new file added to it
#   scaleupd the last part of scale alone (the largest of BENCH_SCALE)
#   scalefs  the tree of BENCH_SCALEFS (100000) tiny files on a tmpfs and on a
#            journaled ext4 image: -ex vs zip -9, -es vs zip -1 (root)
#   big      the 1 GB mixed file at -es, none and -ex against zip -1, -6, -9,
#            and libdeflate's one-core speed at the blocks' levels 1, 8 and 10
#            (bench/deflate_speed_bench on its first 64 MB, on one core): our
#            MB/s against cores x that speed, and the size of 1 MiB blocks
#            apart against one stream (what the lost priming costs)
#   cores    the first BENCH_CORES_MB (default 256) MB of the mixed file at
#            -es, none and -ex, BENCH_CORES_REPEAT (4) times over in one
#            file: our MB/s against cores x libdeflate's one-core speed on
#            those bytes, and against as many bare threads deflating them
#   textgap  the text corpus as a tree: -ex against zip -9 and 7zz -mx=9, and
#            the data of every file deflated whole by libdeflate 9 to 12 on
#            one core (bench/deflate_speed_bench --files): where 7-Zip is smaller
#
# Each row first reads its inputs once (into the page cache), then runs
# ours and theirs in pairs, the order alternating; it prints the median
# elapsed time of each tool, the median of the pairs' ratios (ours divided
# by Info-ZIP's: below 1 is faster), sizes, and peak memory (maximum
# resident set size from /usr/bin/time). Archives are written to and
# extracted into the scratch directory, which is removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
pkzip=$build/dist/PKZIP.EXE
pkunzip=$build/dist/PKUNZIP.EXE
runs=${BENCH_RUNS:-5}
seven_runs=${BENCH_SEVEN_RUNS:-1}
rows=${BENCH_ROWS:-lib mixed tiny memory text tinyx fsx test list scale big textgap}
seven_rows=${BENCH_SEVEN_ROWS:-$rows}
for tool in "$pkzip" "$pkunzip"; do
  [ -x "$tool" ] || { echo "missing $tool: build the pkzip and pkunzip targets first" >&2; exit 2; }
done
for tool in zip unzip 7zz python3; do
  command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 2; }

# Every measured command runs on the first BENCH_CORES cores when set.
pin=()
cores=$(nproc)
if [ -n "${BENCH_CORES:-}" ]; then
  pin=(taskset -c "0-$((BENCH_CORES - 1))")
  cores=$BENCH_CORES
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/archive-table-XXXXXX")
# (A failed umount must not stop the trap: errexit holds in it too.)
trap 'umount -q "$work/tmpfs" "$work/ext4" "$work/million" "$work/coresout" 2>/dev/null || true; rm -rf "$work"' EXIT
cache=${BENCH_CACHE:-$work/cache}
mkdir -p "$cache"
out=$work/out
mkdir -p "$out"

# ---- Corpora (made once, kept in BENCH_CACHE when it is set) -----------------

# The biggest shared library under /usr/lib (libLLVM, 117 MB, on Debian 12
# with LLVM installed), else the biggest file there.
biggest_lib() {
  local f
  f=$(find /usr/lib -type f -name '*.so*' -printf '%s %p\n' 2>/dev/null | sort -n | tail -1 | cut -d' ' -f2-)
  [ -n "$f" ] || f=$(find /usr/lib -type f -printf '%s %p\n' 2>/dev/null | sort -n | tail -1 | cut -d' ' -f2-)
  echo "$f"
}

make_corpora() {
  python3 - "$cache" "$1" <<'EOF'
import os, random, sys
cache, what = sys.argv[1], sys.argv[2]

def files_under(root):
    for d, dirs, names in os.walk(root):
        dirs.sort()
        for n in sorted(names):
            p = os.path.join(d, n)
            if os.path.isfile(p) and not os.path.islink(p):
                yield p

words = ("archive member block window deflate stream the of and drive directory file "
         "copy list table screen key option menu job target name path tool").split()

def text(rng, n):
    out = []
    size = 0
    while size < n:
        w = rng.choice(words)
        out.append(w)
        size += len(w) + 1
    return (" ".join(out))[:n] + "\n"

if what == "mixed":
    # 1,000,000,000 bytes: files of /usr/lib and /usr/share in turn.
    target = 1000 * 1000 * 1000
    path = os.path.join(cache, "mixed.bin")
    if not os.path.exists(path) or os.path.getsize(path) != target:
        a, b = files_under("/usr/lib"), files_under("/usr/share")
        left = target
        with open(path + ".tmp", "wb") as out:
            while left > 0:
                for src in (a, b):
                    p = next(src, None)
                    if p is None:
                        continue
                    try:
                        data = open(p, "rb").read(left)
                    except OSError:
                        continue
                    out.write(data)
                    left -= len(data)
                    if left <= 0:
                        break
        os.rename(path + ".tmp", path)
elif what == "tiny":
    # 20,000 files of about 2.1 KB in 20 directories.
    root = os.path.join(cache, "tiny")
    if not os.path.exists(os.path.join(root, "done")):
        rng = random.Random(15)
        for i in range(20000):
            d = os.path.join(root, "d%02d" % (i // 1000))
            os.makedirs(d, exist_ok=True)
            with open(os.path.join(d, "f%05d.txt" % i), "w") as f:
                f.write(text(rng, rng.randint(1200, 3000)))
        open(os.path.join(root, "done"), "w").close()
elif what == "text":
    # 238 MB of text files of /usr/share (no NUL in their first 8 KiB,
    # readable as UTF-8), copied with their paths.
    root = os.path.join(cache, "text")
    if not os.path.exists(os.path.join(root, "done")):
        target, total = 238 * 1000 * 1000, 0
        for p in files_under("/usr/share"):
            try:
                data = open(p, "rb").read()
            except OSError:
                continue
            head = data[:8192]
            if not data or b"\0" in head:
                continue
            try:
                head.decode("utf-8")
            except UnicodeDecodeError:
                continue
            dest = os.path.join(root, p.lstrip("/"))
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            with open(dest, "wb") as f:
                f.write(data)
            total += len(data)
            if total >= target:
                break
        open(os.path.join(root, "done"), "w").close()
elif what == "million":
    # 1,000,000 members of 10 to 60 bytes in 1,000 directories, each
    # deflated (level 9) unless it is shorter than 24 bytes, as Python's
    # zipfile writes them (no extra fields, made on Unix).
    import zipfile
    path = os.path.join(cache, "million.zip")
    if not os.path.exists(path):
        rng = random.Random(1000000)
        few = "archive member block window deflate stream the of and drive".split()
        with zipfile.ZipFile(path + ".tmp", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            for i in range(1000000):
                data = (" ".join(rng.choice(few) for _ in range(rng.randint(2, 8))) + "\n").encode()
                info = zipfile.ZipInfo("d%03d/%06d" % (i // 1000, i), date_time=(2024, 5, 17, 10, 20, 30))
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_STORED if len(data) < 24 else zipfile.ZIP_DEFLATED
                z.writestr(info, data)
        os.rename(path + ".tmp", path)
elif what.startswith("tree"):
    # N files of 100 to 1,000 bytes, 1,000 a directory.
    n = int(what[4:])
    root = os.path.join(cache, what)
    if not os.path.exists(os.path.join(root, "done")):
        rng = random.Random(n)
        for i in range(n):
            d = os.path.join(root, "d%03d" % (i // 1000))
            if i % 1000 == 0:
                os.makedirs(d, exist_ok=True)
            with open(os.path.join(d, "f%07d.txt" % i), "w") as f:
                f.write(text(rng, rng.randint(100, 1000)))
        open(os.path.join(root, "done"), "w").close()
elif what == "many":
    # 70,000 small files and a list naming every one.
    root = os.path.join(cache, "many")
    if not os.path.exists(os.path.join(root, "done")):
        rng = random.Random(70)
        names = []
        for i in range(70000):
            rel = "d%02d/m%05d.txt" % (i // 1000, i)
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text(rng, rng.randint(40, 200)))
            names.append(rel)
        with open(os.path.join(cache, "many.lst"), "w") as f:
            f.write("".join(n + "\r\n" for n in names))
        open(os.path.join(root, "done"), "w").close()
EOF
}

# The biggest library copied into the cache once (a copy under way would be
# read by a run of another core count sharing the cache).
cache_lib() {
  local lib
  lib=$(biggest_lib)
  if [ ! -f "$cache/lib.so" ] || [ "$(stat -c %s "$cache/lib.so")" != "$(stat -Lc %s "$lib")" ]; then
    cp -L "$lib" "$cache/lib.so.tmp" && mv "$cache/lib.so.tmp" "$cache/lib.so"
  fi
  echo "$lib"
}

# ---- Measuring -------------------------------------------------------------------

# run_once LABEL CMD...: runs the command pinned, output thrown away; sets
# T (seconds) and M (peak KiB). BEFORE, when set, is run first, unmeasured.
run_once() {
  local label=$1
  shift
  [ -n "${BEFORE:-}" ] && eval "$BEFORE"
  if ! /usr/bin/time -f "%e %M" -o "$work/time.out" "${pin[@]}" "$@" >"$work/$label.log" 2>&1; then
    echo "failed: $* (see below)" >&2
    tail -5 "$work/$label.log" >&2
    exit 1
  fi
  read -r T M <"$work/time.out"
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else printf "%.3f\n", (v[NR/2]+v[NR/2+1])/2}'; }

# pair "case" OURS_BEFORE "ours cmd" THEIRS_BEFORE "theirs cmd" [7zz_before "7zz cmd"]:
# paired runs; sets OT TT ST (median times), R (median ratio), OM (ours'
# peak KiB, the largest of the runs).
pair() {
  local ob=$1 oc=$2 tb=$3 tc=$4 sb=${5:-} sc=${6:-}
  local ot=() tt=() st=() rs=() k
  OM=0 TM=0 SM=0
  for ((k = 1; k <= runs; ++k)); do
    local o t
    if ((k % 2)); then
      BEFORE=$ob run_once ours $oc; o=$T; ((M > OM)) && OM=$M
      BEFORE=$tb run_once theirs $tc; t=$T; ((M > TM)) && TM=$M
    else
      BEFORE=$tb run_once theirs $tc; t=$T; ((M > TM)) && TM=$M
      BEFORE=$ob run_once ours $oc; o=$T; ((M > OM)) && OM=$M
    fi
    ot+=("$o")
    tt+=("$t")
    rs+=("$(awk "BEGIN{ if ($t == 0) print 0; else printf \"%.3f\", $o / $t }")")
  done
  OT=$(median "${ot[@]}")
  TT=$(median "${tt[@]}")
  R=$(median "${rs[@]}")
  ST=-
  if [ -n "$sc" ] && [[ " $seven_rows " == *" $row "* ]]; then
    for ((k = 1; k <= seven_runs; ++k)); do
      BEFORE=$sb run_once seven $sc
      st+=("$T")
      ((M > SM)) && SM=$M
    done
    ST=$(median "${st[@]}")
  fi
}

size_of() { stat -c %s "$1"; }
ratio() { awk "BEGIN{ if ($2 == 0) print \"-\"; else printf \"%.4f\", $1 / $2 }"; }
mib() { awk "BEGIN{ printf \"%.1f MiB\", $1 / 1024 }"; }

echo "Machine: $(nproc) cores, measured on $cores ($([ ${#pin[@]} -gt 0 ] && echo "${pin[*]}" || echo "no pinning")); $runs paired runs a row, medians; 7zz $seven_runs run(s)"
echo "Tools: $(zip -v | sed -n 2p | sed 's/^ *//'); $(unzip -v | head -1 | cut -c1-24); $(7zz | sed -n 2p | cut -c1-40)"
echo
echo "| case | ours | Info-ZIP | 7zz | time ratio | size ratio | our peak memory |"
echo "|---|---|---|---|---|---|---|"

# A PKZIP row: ours and zip (and 7zz) writing one archive of the inputs.
zip_row() {
  local title=$1 ourlevel=$2 ziplevel=$3 sevenlevel=$4
  shift 4
  rm -f "$out"/*.zip
  find "$@" -type f -exec cat {} + >/dev/null
  pair "rm -f $out/ours.zip" "$pkzip $ourlevel $out/ours.zip $*" \
       "rm -f $out/theirs.zip" "zip -q -r $ziplevel $out/theirs.zip $*" \
       "rm -f $out/seven.zip" "7zz a -bd -tzip $sevenlevel $out/seven.zip $*"
  local os ts ss=-
  os=$(size_of "$out/ours.zip"); ts=$(size_of "$out/theirs.zip")
  [ -f "$out/seven.zip" ] && ss="$(size_of "$out/seven.zip") B"

  unzip -tqq "$out/ours.zip" || { echo "unzip -t failed on ours" >&2; exit 1; }
  echo "| $title | ${OT} s, $os B | ${TT} s, $ts B | ${ST} s, $ss | $R | $(ratio "$os" "$ts") | $(mib "$OM") |"
}

# The two extraction rows of the tiny files, fresh and over existing files,
# into $1/x; $2 names the place.
tinyx_rows() {
  local x=$1/x place=$2
  pair "rm -rf $x; mkdir $x" "$pkunzip -o $cache/tiny.zip $x/" \
       "rm -rf $x; mkdir $x" "unzip -qq -o $cache/tiny.zip -d $x"
  echo "| $place: extraction, 20,000 tiny files, PKUNZIP -o vs unzip -o | ${OT} s | ${TT} s | | $R | | $(mib "$OM") |"
  rm -rf "$x"; mkdir "$x"; unzip -qq -o "$cache/tiny.zip" -d "$x"
  pair "" "$pkunzip -o $cache/tiny.zip $x/" "" "unzip -qq -o $cache/tiny.zip -d $x"
  echo "| $place: over existing files, 20,000 tiny files, PKUNZIP -o vs unzip -o | ${OT} s | ${TT} s | | $R | | $(mib "$OM") |"
  rm -rf "$x"
}

# tinyx_rows on a tmpfs, on a journaled ext4 image mounted from a file, and
# on the disk under TMPDIR; the mounts need root.
fsx_rows() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "fsx: mounting needs root; the disk only" >&2
    tinyx_rows "$work" "disk ($(findmnt -no FSTYPE,OPTIONS -T "$work" | cut -c1-40))"
    return
  fi
  mkdir -p "$work/tmpfs" "$work/ext4"
  mount -t tmpfs -o size=2g tmpfs "$work/tmpfs"
  truncate -s 4G "$work/ext4.img"
  mkfs.ext4 -q -F "$work/ext4.img"
  mount -o loop "$work/ext4.img" "$work/ext4"
  tinyx_rows "$work/tmpfs" "tmpfs"
  tinyx_rows "$work/ext4" "ext4 image, journaled (loop)"
  umount "$work/tmpfs" "$work/ext4"
  tinyx_rows "$work" "disk ($(findmnt -no FSTYPE,OPTIONS -T "$work" | cut -d, -f1-3))"
}

# The tree of BENCH_SCALEFS (default 100000) tiny files copied onto a tmpfs
# and onto a journaled ext4 image, each archive written beside it: -ex
# against zip -9 and -es against zip -1 there (the disk's are the scale
# rows); the mounts need root.
scalefs_rows() {
  local n=${BENCH_SCALEFS:-100000} fs spec ours theirs place
  if [ "$(id -u)" -ne 0 ]; then
    echo "scalefs: mounting needs root; skipped" >&2
    return
  fi
  make_corpora "tree$n"
  mkdir -p "$work/tmpfs" "$work/ext4"
  mount -t tmpfs -o size=3g tmpfs "$work/tmpfs"
  truncate -s 4G "$work/ext4.img"
  mkfs.ext4 -q -F "$work/ext4.img"
  mount -o loop "$work/ext4.img" "$work/ext4"
  for fs in tmpfs ext4; do
    place=tmpfs
    [ "$fs" = ext4 ] && place="ext4 image, journaled (loop)"
    cp -a "$cache/tree$n" "$work/$fs/tree"
    sync
    cd "$work/$fs/tree"
    for spec in "-ex -9" "-es -1"; do
      read -r ours theirs <<<"$spec"
      pair "rm -f $work/$fs/ours.zip" "$pkzip $ours $work/$fs/ours.zip d*" \
           "rm -f $work/$fs/theirs.zip" "zip -q -r $theirs $work/$fs/theirs.zip d*"
      echo "| $place: $n tiny files, $ours vs zip $theirs | ${OT} s, $(mib "$OM") | ${TT} s, $(mib "$TM") | | $R | | $(us_per_file "$OT" "$n") µs a file |"
    done
    cd "$work"
  done
  umount "$work/tmpfs" "$work/ext4"
}

# The million-member rows: each operation run by the three tools in turn
# (the order rotating from round to round), the median time and the largest
# peak of each. Extraction goes into an empty directory each time: on a
# tmpfs mounted for it when run as root (removing a million files from the
# disk between runs takes minutes on a busy machine), else under TMPDIR.
million_rows() {
  local z=$cache/million.zip x=$out/x n=${BENCH_MILLION_RUNS:-3} op k t place=disk
  cat "$z" >/dev/null
  if [ "$(id -u)" -eq 0 ]; then
    mkdir -p "$work/million"
    mount -t tmpfs -o size=12g,nr_inodes=4m tmpfs "$work/million"
    x=$work/million/x
    place=tmpfs
  fi
  for op in list test extract; do
    local -a tools names
    case $op in
      list) tools=("$pkunzip -v $z" "unzip -v $z" "7zz l $z"); names=("PKUNZIP -v" "unzip -v" "7zz l") ;;
      test) tools=("$pkunzip -t $z" "unzip -t $z" "7zz t -bd $z"); names=("PKUNZIP -t" "unzip -t" "7zz t") ;;
      extract) tools=("$pkunzip $z $x/" "unzip -qq $z -d $x" "7zz x -bd -y -o$x $z"); names=("PKUNZIP" "unzip" "7zz x") ;;
    esac
    local -a times0=() times1=() times2=() peaks=(0 0 0)
    for ((k = 0; k < n; ++k)); do
      for t in 0 1 2; do
        local w=$(((t + k) % 3))
        local before=""
        [ $op = extract ] && before="rm -rf $x; mkdir $x"
        BEFORE=$before run_once million ${tools[$w]}
        eval "times$w+=(\"\$T\")"
        ((M > peaks[w])) && peaks[w]=$M
      done
    done
    rm -rf "$x"
    local o u s what="${names[0]} / ${names[1]} / ${names[2]}"
    [ $op = extract ] && what="$what (into a $place)"
    o=$(median "${times0[@]}"); u=$(median "${times1[@]}"); s=$(median "${times2[@]}")
    echo "| 1,000,000 tiny members ($(size_of "$z") B), $what | ${o} s, $(mib "${peaks[0]}") | ${u} s, $(mib "${peaks[1]}") | ${s} s, $(mib "${peaks[2]}") | $(ratio "$o" "$u") | | $(mib "${peaks[0]}") |"
  done
  [ $place = tmpfs ] && umount "$work/million"
  return 0
}

# ---- The rows of many members, big members and 7-Zip's sizes -----------------

us_per_file() { awk "BEGIN{ printf \"%.1f\", $1 * 1000000 / $2 }"; }

# One tree of N tiny files at one level pair: every tool's time, size, peak.
scale_level() {
  local n=$1 ours=$2 theirs=$3 seven=$4
  local sc="7zz a -bd -tzip $seven $out/seven.zip d*"
  [[ " ${BENCH_SEVEN_SCALE-10000 100000} " == *" $n "* ]] || sc=""
  rm -f "$out"/*.zip
  pair "rm -f $out/ours.zip" "$pkzip $ours $out/ours.zip d*" \
       "rm -f $out/theirs.zip" "zip -q -r $theirs $out/theirs.zip d*" \
       "rm -f $out/seven.zip" "$sc"
  local os ts ss=-
  os=$(size_of "$out/ours.zip"); ts=$(size_of "$out/theirs.zip")
  [ -f "$out/seven.zip" ] && ss="$(size_of "$out/seven.zip") B, $(mib "$SM")"
  echo "| $n tiny files, $ours vs zip $theirs | ${OT} s, $os B, $(mib "$OM") | ${TT} s, $ts B, $(mib "$TM") | ${ST} s, $ss | $R | $(ratio "$os" "$ts") | $(us_per_file "$OT" "$n") µs a file |"
}

scale_rows() {
  local n last=""
  for n in ${BENCH_SCALE:-10000 100000 1000000}; do
    make_corpora "tree$n"
    cd "$cache/tree$n"
    scale_level "$n" -ex -9 -mx=9
    scale_level "$n" -es -1 -mx=1
    last=$n
  done
  scale_update "$last"
}

# The archive of the tree of N tiny files: tested by the peers, then
# updated (1,000 files newer) and one file added, PKZIP against zip.
scale_update() {
  local last=$1
  make_corpora "tree$last"
  cd "$cache/tree$last"
  rm -f "$out"/*.zip
  "$pkzip" -ex "$out/ours.zip" d* >/dev/null
  zip -q -r -9 "$out/theirs.zip" d*
  local t0 t1 t2
  t0=$(date +%s.%N); unzip -tqq "$out/ours.zip" || { echo "unzip -t failed" >&2; exit 1; }
  t1=$(date +%s.%N); 7zz t "$out/ours.zip" >/dev/null || { echo "7zz t failed" >&2; exit 1; }
  t2=$(date +%s.%N)
  echo "| PKZIP -ex archive of $last files: unzip -t and 7zz t pass | unzip -t $(awk "BEGIN{printf \"%.1f\", $t1 - $t0}") s, 7zz t $(awk "BEGIN{printf \"%.1f\", $t2 - $t1}") s | | | | | |"
  cp "$out/ours.zip" "$out/ours.base"
  cp "$out/theirs.zip" "$out/theirs.base"
  find d000 -type f -exec touch {} +
  pair "cp $out/ours.base $out/ours.zip" "$pkzip -u $out/ours.zip d*" \
       "cp $out/theirs.base $out/theirs.zip" "zip -q -r -u -9 $out/theirs.zip d*"
  echo "| update of the $last-member archive, 1,000 files newer: PKZIP -u vs zip -u | ${OT} s, $(mib "$OM") | ${TT} s, $(mib "$TM") | | $R | | |"
  echo "one new file" >"$work/new.txt"
  pair "cp $out/ours.base $out/ours.zip" "$pkzip $out/ours.zip $work/new.txt" \
       "cp $out/theirs.base $out/theirs.zip" "zip -q $out/theirs.zip $work/new.txt"
  echo "| one file added to the $last-member archive: PKZIP vs zip | ${OT} s, $(mib "$OM") | ${TT} s, $(mib "$TM") | | $R | | |"
  rm -f "$out"/*.zip "$out"/*.base
}

big_rows() {
  make_corpora mixed
  cd "$cache"
  local sw lvl zl n=$cores
  head -c 64000000 mixed.bin >"$work/head64.bin"
  taskset -c 0 "$build/bench/deflate_speed_bench" "$work/head64.bin" 1 8 10 >"$work/speed.txt"
  for spec in "-es 1 -1" "-en 8 -6" "-ex 10 -9"; do
    read -r sw lvl zl <<<"$spec"
    rm -f "$out"/*.zip
    pair "rm -f $out/ours.zip" "$pkzip $sw $out/ours.zip mixed.bin" \
         "rm -f $out/theirs.zip" "zip -q $zl $out/theirs.zip mixed.bin"
    local os ts one blocks stream mbs
    os=$(size_of "$out/ours.zip"); ts=$(size_of "$out/theirs.zip")
    read -r one blocks stream < <(awk -v l="$lvl" '$1 == l {print $2, $3, $4}' "$work/speed.txt")
    mbs=$(awk "BEGIN{printf \"%.0f\", 1000 / $OT}")
    echo "| 1 GB mixed file, $sw (blocks at libdeflate $lvl) vs zip $zl | ${OT} s ($mbs MB/s), $os B | ${TT} s, $ts B | | $R | $(ratio "$os" "$ts") | $(awk "BEGIN{printf \"%.2f\", $mbs / ($n * $one)}") of $n x $one MB/s; blocks apart $(ratio "$blocks" "$stream") of one stream |"
  done
}

# Our speed on the first 64 MB of the mixed file against cores x
# libdeflate's one-core speed on the same bytes, at the blocks' levels.
cores_rows() {
  make_corpora mixed
  # libdeflate's one-core speed on the same bytes, taken between our runs
  # (it moves by a fifth from minute to minute on a shared machine), on the
  # middle core of the set (core 0 takes most of the machine's interrupts).
  # Ours compresses those bytes BENCH_CORES_REPEAT times over (default 4)
  # in one file: the same blocks, so the same speed a block, with the start
  # and the last blocks weighing less on many cores.
  local mb=${BENCH_CORES_MB:-256} repeat=${BENCH_CORES_REPEAT:-4} r
  head -c "${mb}000000" "$cache/mixed.bin" >"$work/head.bin"
  : >"$work/repeated.bin"
  for ((r = 0; r < repeat; ++r)); do cat "$work/head.bin" >>"$work/repeated.bin"; done
  sync
  # The archives go to a tmpfs when the row may mount one: on this disk,
  # writing back and discarding the last run's archive took up to 1.6 s.
  local to=$out
  if [ "$(id -u)" -eq 0 ]; then
    mkdir -p "$work/coresout"
    mount -t tmpfs -o size=2g tmpfs "$work/coresout"
    to=$work/coresout
  fi
  # Beside them, the same number of threads doing nothing but read, take
  # the CRC of and deflate the file's blocks (deflate_speed_bench --threads):
  # what any program reading the file reaches here.
  # And the same threads on the file read into memory first: what the
  # cores reach together with no file read at all.
  local sw lvl ts=() rs=() bs=() ms=() k one bare inmem mbs
  for spec in "-es 1" "-en 8" "-ex 10"; do
    read -r sw lvl <<<"$spec"
    ts=() rs=() bs=() ms=()
    for ((k = 0; k < runs; ++k)); do
      rs+=("$(taskset -c $((cores / 2)) "$build/bench/deflate_speed_bench" --speed "$work/head.bin" "$lvl")")
      BEFORE="rm -f $to/h.zip" run_once ours "$pkzip" $sw "$to/h.zip" "$work/repeated.bin"
      ts+=("$T")
      bs+=("$("${pin[@]}" "$build/bench/deflate_speed_bench" --threads "$work/repeated.bin" "$lvl" "$cores")")
      ms+=("$("${pin[@]}" "$build/bench/deflate_speed_bench" --threads-in-memory "$work/repeated.bin" "$lvl" "$cores")")
    done
    one=$(median "${rs[@]}")
    bare=$(median "${bs[@]}")
    inmem=$(median "${ms[@]}")
    mbs=$(awk "BEGIN{printf \"%.0f\", $mb * $repeat / $(median "${ts[@]}")}")
    echo "| first $mb MB of the mixed file ($repeat times over), $sw (libdeflate $lvl) on $cores cores | $(median "${ts[@]}") s ($mbs MB/s) | $cores bare threads $bare MB/s, in memory $inmem MB/s | | $(awk "BEGIN{printf \"%.2f\", $mbs / $bare}") | | $(awk "BEGIN{printf \"%.2f\", $mbs / ($cores * $one)}") of $cores x $one MB/s; the bare threads $(awk "BEGIN{printf \"%.2f\", $bare / ($cores * $one)}"), in memory $(awk "BEGIN{printf \"%.2f\", $inmem / ($cores * $one)}") |"
  done
  rm -f "$to/h.zip"
  [ "$to" = "$out" ] || umount "$to"
}

textgap_rows() {
  make_corpora text
  cd "$cache/text"
  rm -f "$out"/*.zip
  pair "rm -f $out/ours.zip" "$pkzip -ex $out/ours.zip usr" \
       "rm -f $out/theirs.zip" "zip -q -r -9 $out/theirs.zip usr" \
       "rm -f $out/seven.zip" "7zz a -bd -tzip -mx=9 $out/seven.zip usr"
  local os ts ss
  os=$(size_of "$out/ours.zip"); ts=$(size_of "$out/theirs.zip"); ss=$(size_of "$out/seven.zip")
  echo "| text corpus tree, -ex vs zip -9 (7zz -mx=9) | ${OT} s, $os B | ${TT} s, $ts B | ${ST} s, $ss B | $R | $(ratio "$os" "$ts"); 7zz/ours $(ratio "$ss" "$os") | $(mib "$OM") |"
  find usr -type f | sort >"$work/text.lst"
  "$build/bench/deflate_speed_bench" --files "$work/text.lst" 9 10 11 12 | sed 's/^/    /'
}

for row in $rows; do
  case $row in
    lib)
      lib=$(cache_lib)
      name="one $(($(size_of "$cache/lib.so") / 1000000)) MB shared library ($(basename "$lib"))"
      cd "$cache"
      zip_row "$name, -ex vs zip -9" -ex -9 -mx=9 lib.so
      zip_row "$name, -es vs zip -1" -es -1 -mx=1 lib.so
      ;;
    mixed)
      make_corpora mixed
      cd "$cache"
      zip_row "1 GB mixed file, -ex vs zip -9" -ex -9 -mx=9 mixed.bin
      ;;
    tiny)
      make_corpora tiny
      cd "$cache/tiny"
      zip_row "20,000 tiny files ($(du -sb --exclude=done . | cut -f1) B), -ex vs zip -9" -ex -9 -mx=9 d*
      ;;
    memory)
      cache_lib >/dev/null
      cd "$cache"
      BEFORE="rm -f $out/m.zip" run_once ours "$pkzip" -ex "$out/m.zip" lib.so
      one=$M
      BEFORE="rm -f $out/m.zip" run_once theirs zip -q -9 "$out/m.zip" lib.so
      theirs_one=$M
      find /usr/lib -type f -name '*.so*' | sort | head -559 >"$work/libs.lst"
      BEFORE="rm -f $out/m.zip" run_once ours "$pkzip" -ex "$out/m.zip" "@$work/libs.lst"
      many=$M
      BEFORE="rm -f $out/m.zip" run_once theirs zip -q -9 "$out/m.zip" -@ <"$work/libs.lst"
      theirs_many=$M
      echo "| PKZIP -ex peak memory, one library | $(mib "$one") | $(mib "$theirs_one") | | | | limit $((64 + 8 * cores)) MiB |"
      echo "| PKZIP -ex peak memory, $(wc -l <"$work/libs.lst") shared libraries | $(mib "$many") | $(mib "$theirs_many") | | | | limit $((64 + 8 * cores)) MiB |"
      ;;
    text)
      make_corpora text
      [ -f "$cache/text.zip" ] || (cd "$cache/text" && zip -q -r -9 "$cache/text.zip" usr)
      pair "rm -rf $out/x; mkdir $out/x" "$pkunzip -o $cache/text.zip $out/x/" \
           "rm -rf $out/x; mkdir $out/x" "unzip -qq -o $cache/text.zip -d $out/x" \
           "rm -rf $out/x; mkdir $out/x" "7zz x -bd -y -o$out/x $cache/text.zip"
      echo "| extraction, text corpus $(($(du -sb "$cache/text" | cut -f1) / 1000000)) MB, PKUNZIP -o vs unzip -o | ${OT} s | ${TT} s | ${ST} s | $R | | $(mib "$OM") |"
      ;;
    tinyx)
      make_corpora tiny
      [ -f "$cache/tiny.zip" ] || (cd "$cache/tiny" && zip -q -r -9 "$cache/tiny.zip" d*)
      pair "rm -rf $out/x; mkdir $out/x" "$pkunzip -o $cache/tiny.zip $out/x/" \
           "rm -rf $out/x; mkdir $out/x" "unzip -qq -o $cache/tiny.zip -d $out/x" \
           "rm -rf $out/x; mkdir $out/x" "7zz x -bd -y -o$out/x $cache/tiny.zip"
      echo "| extraction, 20,000 tiny files, PKUNZIP -o vs unzip -o | ${OT} s | ${TT} s | ${ST} s | $R | | $(mib "$OM") |"
      rm -rf "$out/x"; mkdir "$out/x"; unzip -qq -o "$cache/tiny.zip" -d "$out/x"
      pair "" "$pkunzip -o $cache/tiny.zip $out/x/" "" "unzip -qq -o $cache/tiny.zip -d $out/x" \
           "" "7zz x -bd -y -o$out/x $cache/tiny.zip"
      echo "| extraction over existing files, 20,000 tiny files, PKUNZIP -o vs unzip -o | ${OT} s | ${TT} s | ${ST} s | $R | | $(mib "$OM") |"
      rm -rf "$out/x"
      ;;
    fsx)
      make_corpora tiny
      [ -f "$cache/tiny.zip" ] || (cd "$cache/tiny" && zip -q -r -9 "$cache/tiny.zip" d*)
      fsx_rows
      ;;
    test)
      make_corpora tiny
      make_corpora text
      [ -f "$cache/tiny.zip" ] || (cd "$cache/tiny" && zip -q -r -9 "$cache/tiny.zip" d*)
      [ -f "$cache/text.zip" ] || (cd "$cache/text" && zip -q -r -9 "$cache/text.zip" usr)
      cache_lib >/dev/null
      [ -f "$cache/lib.zip" ] || (cd "$cache" && zip -q -9 "$cache/lib.zip.tmp" lib.so && mv "$cache/lib.zip.tmp" "$cache/lib.zip")
      for a in tiny text lib; do
        pair "" "$pkunzip -t $cache/$a.zip" "" "unzip -tqq $cache/$a.zip" "" "7zz t -bd $cache/$a.zip"
        echo "| PKUNZIP -t vs unzip -t, $a ($(size_of "$cache/$a.zip") B archive) | ${OT} s | ${TT} s | ${ST} s | $R | | $(mib "$OM") |"
      done
      ;;
    list)
      make_corpora many
      [ -f "$cache/many.zip" ] || (cd "$cache/many" && zip -q -r -1 "$cache/many.zip" d*)
      # Both are ours: with a list naming every member against no list.
      pair "" "$pkunzip -t $cache/many.zip @$cache/many.lst" "" "$pkunzip -t $cache/many.zip"
      echo "| PKUNZIP -t, @list of 70,000 names vs no list (both ours) | ${OT} s | ${TT} s | | $R | | $(mib "$OM") |"
      ;;
    million)
      make_corpora million
      million_rows
      ;;
    scale)
      scale_rows
      ;;
    scalefs)
      scalefs_rows
      ;;
    scaleupd)
      scale_update "$(echo ${BENCH_SCALE:-10000 100000 1000000} | awk '{print $NF}')"
      ;;
    big)
      big_rows
      ;;
    cores)
      cores_rows
      ;;
    textgap)
      textgap_rows
      ;;
    *)
      echo "unknown row $row" >&2
      exit 2
      ;;
  esac
done
