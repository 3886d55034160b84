#!/bin/sh
# The Extract Files screen of an UNZIP job on archives of many tiny members:
# the listing run, its end to the screen, and the keys there, through the
# real bkd (bench/extract_job_bench.cpp). Usage:
#   bench/extract_job.sh BUILD_DIR [RUNS] [ROUNDS]
# BENCH_MEMBERS lists the archives' member counts ("1001 100000" unless
# set); the archives are made once, with Python's zipfile, in BENCH_CACHE
# (/var/tmp/bkd-bench unless set) and kept there. The archives are run in
# turn, one run of each a round.
set -eu
build=${1:?usage: extract_job.sh BUILD_DIR [RUNS] [ROUNDS]}
runs=${2:-7}
rounds=${3:-20}
cache=${BENCH_CACHE:-/var/tmp/bkd-bench}
members=${BENCH_MEMBERS:-1001 100000}
mkdir -p "$cache"

archives=""
for n in $members; do
  zip="$cache/extract-$n.zip"
  if [ ! -f "$zip" ]; then
    # Members M0000001.TXT ... of one short line each, deflated, one date.
    python3 - "$zip" "$n" <<'PY'
import sys, zipfile
path, count = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(1, count + 1):
        name = "M%07d.TXT" % i
        info = zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, "content of %s\n" % name)
PY
    mv "$zip.part" "$zip"
  fi
  archives="$archives $zip"
done

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# shellcheck disable=SC2086 # one word per archive
"$build/bench/extract_job_bench" "$runs" "$rounds" $archives
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
