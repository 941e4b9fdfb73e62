#!/usr/bin/env bash
# Measures whole runs of a release build: median wall time over repeated runs
# (hyperfine) and peak memory (GNU time), and where an independent tool does
# the same job, runs it side by side and prints the ratio.
#   bash tools/bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
command -v dsktrans >/dev/null || need+=(libdsk-utils)
if [ ${#need[@]} -gt 0 ]; then apt-get update >/dev/null && apt-get install -y --no-install-recommends "${need[@]}" >/dev/null; fi

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKELPIX_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target kelpix >/dev/null
k=$PWD/build-release/kelpix
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# libdsk reads the geometry of a tos140 file (40 cylinders of 16 sectors of
# 256 bytes numbered from 0) from a private rc file. (It cannot read head 1 of
# a tos620 file, whose sector IDs all name head 0.)
export HOME=$work
printf '[tos40]\ndescription = tos140\nsides = alt\ncylinders = 40\nheads = 1\nsecsize = 256\nsectors = 16\nsecbase = 0\n' >.libdskrc

# A full tos620 disk: 15 folders and 112 files (127 catalogue records), and
# a folder of 100 host files for -import.
mkdir host imp
args=(-new tos620)
for d in $(seq 1 15); do args+=(-mkdir "d$d"); done
for i in $(seq 1 112); do
  head -c $((2000 + i * 37)) /dev/urandom >"host/f$i.bin"
  args+=(-write "host/f$i.bin" "$(( i % 16 )):f$i.bin")
done
args+=(-saveas full.img -saveas full.dsk)
"$k" "${args[@]}" >/dev/null 2>&1
for i in $(seq 1 100); do head -c 3000 /dev/urandom >"imp/i$i.bin"; done
# A tape of many blocks: the disk's files as header and data pairs.
"$k" -open full.img -saveas many.tap >/dev/null 2>&1
# A full tos140 disk for the side-by-side DSK to raw conversion.
args=(-new tos140)
for i in $(seq 1 40); do args+=(-write "host/f$i.bin"); done
"$k" "${args[@]}" -saveas small.dsk >/dev/null 2>&1
# A 160-track DSK for -dskscan.
cp full.dsk scan.dsk

bench() {  # NAME COMMAND...
  local name=$1; shift
  local json=$work/h.json
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$json" --prepare 'rm -rf ex' "$*" >/dev/null 2>&1 ||
    hyperfine --warmup 2 --runs "$runs" --export-json "$json" --prepare 'rm -rf ex' "$*" >/dev/null
  local median
  median=$(python3 -c "import json;print('%.2f' % (json.load(open('$json'))['results'][0]['median']*1000))")
  local rss
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1 || true
  rss=$(tail -1 "$work/rss")
  rm -rf ex
  printf '| %-34s | %9s ms | %8s KB |\n' "$name" "$median" "$rss"
  echo "$median" >"$work/last"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -sr)"
echo "| job | median | peak RSS |"
echo "|---|---|---|"
bench "start-up only (-help)" "$k" -help
bench "-open IMG (tos620, 127 entries)" "$k" -open full.img
bench "-open DSK (tos620, 127 entries)" "$k" -open full.dsk
bench "-open IMG -list" "$k" -open full.img -list
bench "-open IMG -export (all files)" "$k" -open full.img -export ex
bench "-saveas IMG" "$k" -open full.img -saveas o.img
bench "-saveas RAW" "$k" -open full.img -saveas o.raw
bench "-saveas DSK" "$k" -open full.img -saveas o.dsk
bench "-saveas EDSK" "$k" -open full.img -saveas o.edsk
bench "-saveas TAP" "$k" -open full.img -saveas o.tap
bench "-import of 100 host files" "$k" -new tos620 -import imp
bench "TAP import ($(stat -c %s many.tap) bytes)" "$k" -open many.tap
bench "-dskscan of a 160-track DSK" "$k" -dskscan scan.dsk
bench "DSK to raw (tos140): kelpix" "$k" -open small.dsk -saveas o.img
ours=$(cat "$work/last")
bench "DSK to raw (tos140): dsktrans" dsktrans -format tos40 -otype raw small.dsk o2.raw
theirs=$(cat "$work/last")
python3 -c "print('dsktrans / kelpix time ratio: %.1f' % ($theirs / $ours))"
