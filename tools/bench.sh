#!/usr/bin/env bash
# Whole runs of a release build: the median wall time of repeated runs, peak
# memory (GNU time), and side by side with independent tools doing the same
# job on the same file, the ratio of the medians. The two commands of a pair
# run alternately, so a change in the machine's load hits both alike.
#   bash tools/bench.sh [RUNS]
# BENCH_DIR names the folder for the work files (default: a new folder in
# TMPDIR or /tmp); it should be on a disk, not a tmpfs, since exports flush.
# Installs nothing: it says what is missing and stops.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-30}

missing=() packages=()
need() {  # COMMAND DEBIAN-PACKAGE
  if ! command -v "$1" >/dev/null; then missing+=("$1"); packages+=("$2"); fi
}
need cmake cmake
need g++ g++
need python3 python3
need dsktrans libdsk-utils
need cpmcp cpmtools
[ -x /usr/bin/time ] || { missing+=("GNU time (/usr/bin/time)"); packages+=(time); }
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: missing: ${missing[*]}" >&2
  echo "bench: on Debian: apt-get install --no-install-recommends ${packages[*]}" >&2
  exit 2
fi

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKELPIX_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target kelpix >/dev/null
k=$root/build-release/kelpix

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/kelpix-bench.XXXXXX")
shm=""
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then shm=$(mktemp -d /dev/shm/kelpix-bench.XXXXXX); fi
trap 'rm -rf "$work" ${shm:+"$shm"}' EXIT
cd "$work"

# The floor: a statically linked C++ hello world.
printf '#include <iostream>\nint main() { std::cout << "hello, world\\n"; }\n' >hello.cpp
g++ -O2 -static hello.cpp -o hello

# The peer of an export's flush: copies each file of a folder into a new one,
# flushing each file (fdatasync) and the new folder once.
cat >flusheach.cpp <<'END'
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>
int main(int argc, char** argv) {
  if (argc != 3 || mkdir(argv[2], 0777) != 0) return 1;
  DIR* d = opendir(argv[1]);
  if (!d) return 1;
  std::vector<char> buf(1 << 20);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int in = open((std::string(argv[1]) + "/" + e->d_name).c_str(), O_RDONLY);
    int out = open((std::string(argv[2]) + "/" + e->d_name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0) return 1;
    for (ssize_t n; (n = read(in, buf.data(), buf.size())) > 0;)
      if (write(out, buf.data(), static_cast<size_t>(n)) != n) return 1;
    if (fdatasync(out) != 0 || close(out) != 0) return 1;
    close(in);
  }
  closedir(d);
  int dir = open(argv[2], O_RDONLY | O_DIRECTORY);
  return dir < 0 || fsync(dir) != 0;
}
END
g++ -O2 -static flusheach.cpp -o flusheach

# The peers read a tos140 disk through libdsk, which takes the geometry
# (40 cylinders, one head, 16 sectors of 256 bytes numbered from 0) from
# ~/.libdskrc; cpmtools takes the file system from ./diskdefs: four system
# tracks, 1024-byte units, 128 catalogue entries, and the IMG sector order.
export HOME=$work
printf '[tos40]\ndescription = tos140\nsides = alt\ncylinders = 40\nheads = 1\nsecsize = 256\nsectors = 16\nsecbase = 0\n' >.libdskrc
printf 'diskdef tos140\n  seclen 256\n  tracks 40\n  sectrk 16\n  blocksize 1024\n  maxdir 128\n  skew 7\n  boottrk 4\n  os 2.2\n  libdsk:format tos40\nend\n' >diskdefs

quiet() { "$@" >/dev/null 2>&1; }
# A full tos620 disk: 15 folders and 112 files (127 catalogue records).
mkdir host imp
args=(-new tos620)
for d in $(seq 1 15); do args+=(-mkdir "d$d"); done
for i in $(seq 1 112); do
  head -c $((2000 + i * 37)) /dev/urandom >"host/f$i.bin"
  args+=(-write "host/f$i.bin" "$((i % 16)):f$i.bin")
done
quiet "$k" "${args[@]}" -saveas full.img -saveas full.dsk
# 100 host files, and a tos620 disk holding them.
for i in $(seq 1 100); do head -c 3000 /dev/urandom >"imp/i$i.bin"; done
quiet "$k" -new tos620 -import imp -saveas i100.img
# A tape of many blocks: the disk's files as header and data pairs.
quiet "$k" -open full.img -saveas many.tap
# A tape of 130 blocks of one name. Opened twice in one run, every block of
# the second import looks for a free numbered name on a full catalogue.
python3 - <<'PY'
import struct
def block(flag, payload):
    body = bytes([flag]) + payload
    x = 0
    for b in body:
        x ^= b
    return struct.pack("<H", len(body) + 1) + body + bytes([x])
with open("same.tap", "wb") as f:
    for i in range(130):
        f.write(block(0x00, bytes([3]) + b"game.bin  " + struct.pack("<HHH", 10, 32768, 0)))
        f.write(block(0xFF, bytes(range(i, i + 10))))
PY
# A tos140 disk of 36 files in the root, 1 to 6 units each, as IMG and DSK.
args=(-new tos140)
for i in $(seq 1 36); do
  head -c $((512 + (i % 6) * 1024 + i * 7)) /dev/urandom >"host/s$i.bin"
  args+=(-write "host/s$i.bin")
done
quiet "$k" "${args[@]}" -saveas t36.img -saveas t36.dsk

# Both sides of each pair must do the same job: the same bytes out.
quiet "$k" -open t36.dsk -saveas k.img
quiet dsktrans -format tos40 -otype raw t36.dsk d.img
cmp -s k.img d.img || { echo "bench: kelpix and dsktrans wrote different sector dumps" >&2; exit 1; }
quiet "$k" -open t36.img -export kx
mkdir cx && quiet cpmcp -f tos140 t36.img '0:*' cx/
[ "$(ls kx)" = "$(ls cx)" ] && [ "$(ls kx | wc -l)" = 36 ] ||
  { echo "bench: kelpix and cpmcp exported different files" >&2; exit 1; }
for f in kx/*; do  # cpmcp pads the last 128-byte record
  cmp -s -n "$(stat -c %s "$f")" "$f" "cx/${f#kx/}" || { echo "bench: $f differs from cpmcp's" >&2; exit 1; }
done
mv kx ref36  # the files of t36.img, for the flushing peer
./flusheach ref36 fx
diff -r ref36 fx >/dev/null || { echo "bench: the flushing peer copied different files" >&2; exit 1; }
rm -rf k.img d.img cx fx

# The name -save takes from -new follows the host's time zone: TZ, or
# /etc/localtime when TZ is unset (a static binary reads both itself).
tz_check() {  # LABEL RUNNER... (runs RUNNER date and RUNNER kelpix)
  local label=$1; shift
  rm -rf tz && mkdir tz
  local before after name
  before=$("$@" date +%Y%m%d_%H%M%S)
  (cd tz && "$@" "$k" -new tos140 -save >/dev/null 2>&1)
  after=$("$@" date +%Y%m%d_%H%M%S)
  name=$(ls tz)
  # Fixed-width stamps: text order is time order.
  if [[ "$name" < "diskimage_tos140_$before.img" || "$name" > "diskimage_tos140_$after.img" ]]; then
    echo "bench: time zone, $label: $name, but the local time was $before to $after" >&2
    exit 1
  fi
  echo "time zone, $label: $name"
  rm -rf tz
}
tz_check "TZ unset, /etc/localtime" env -u TZ
tz_check "TZ=UTC0" env TZ=UTC0
tz_check "TZ=JST-9" env TZ=JST-9
zone=/usr/share/zoneinfo/America/New_York
if [ -f $zone ]; then
  tz_check "TZ=America/New_York" env TZ=America/New_York
  # Another /etc/localtime, seen only inside a private mount namespace.
  cat >inzone <<END
#!/bin/sh
exec unshare -m sh -c 'mount --bind $zone /etc/localtime && exec env -u TZ "\$@"' sh "\$@"
END
  chmod +x inzone
  if "$work/inzone" true 2>/dev/null; then
    tz_check "TZ unset, /etc/localtime of New York" "$work/inzone"
  else
    echo "time zone, another /etc/localtime: not checked (needs root for a private mount namespace)"
  fi
fi

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -sr)"
fstype=$(df --output=fstype "$work" | tail -1)
echo "work folder: $fstype; tmpfs: ${shm:-none (the tmpfs row is left out)}"
[ "$fstype" != tmpfs ] || echo "bench: the work folder is on tmpfs: the exports flush nothing (set BENCH_DIR)" >&2
echo "binary: $(du -k "$k" | cut -f1) KB, $(file -b "$k" 2>/dev/null | cut -d, -f1-4 || true)"

K=$k HELLO=$work/hello FLUSHEACH=$work/flusheach SHM=$shm RUNS=$runs python3 - <<'PY'
import os, shutil, signal, statistics, subprocess, time

K, HELLO, SHM, RUNS = os.environ["K"], os.environ["HELLO"], os.environ["SHM"], int(os.environ["RUNS"])
FLUSHEACH = os.environ["FLUSHEACH"]
null = os.open(os.devnull, os.O_RDWR)
quiet = [(os.POSIX_SPAWN_DUP2, null, fd) for fd in (0, 1, 2)]

def clear(*paths):
    for p in paths:
        shutil.rmtree(p, ignore_errors=True)

def once(argv, prepare):
    if prepare:
        prepare()
    t0 = time.perf_counter_ns()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=quiet)
    _, status = os.waitpid(pid, 0)
    t = (time.perf_counter_ns() - t0) / 1e6
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("bench: failed: " + " ".join(argv))
    return t

def peak_kb(argv, prepare):
    if prepare:
        prepare()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", "rss"] + argv,
                   stdin=null, stdout=null, stderr=null, check=True)
    with open("rss") as f:
        return int(f.read().split()[-1])

def measure_all(jobs):
    """Runs the jobs in turn, RUNS rounds, reversing the order every round."""
    times = [[] for _ in jobs]
    for argv, prepare in jobs:
        once(argv, prepare), once(argv, prepare)  # warm the page cache
    for r in range(RUNS):
        order = list(range(len(jobs)))
        if r % 2:
            order.reverse()
        for i in order:
            times[i].append(once(*jobs[i]))
    return times

def measure(jobs):
    return [statistics.median(t) for t in measure_all(jobs)]

peaks = {}
def row(name, argv, prepare=None):
    (median,) = measure([(argv, prepare)])
    peaks[name] = peak_kb(argv, prepare)
    print(f"| {name} | {median:.2f} ms | {peaks[name]} KB |")

print()
print("| job | median | peak RSS |")
print("|---|---:|---:|")
row("start-up only (-help)", [K, "-help"])
row("-open IMG (tos620, 127 entries)", [K, "-open", "full.img"])
row("-open DSK (tos620, 127 entries)", [K, "-open", "full.dsk"])
row("-open IMG -list", [K, "-open", "full.img", "-list"])
row("-open IMG -export (112 files)", [K, "-open", "full.img", "-export", "ex"], lambda: clear("ex"))
for form in ("img", "raw", "dsk", "edsk", "tap"):
    row(f"-open IMG -saveas {form.upper()} (tos620)", [K, "-open", "full.img", "-saveas", "o." + form])
row("-new -import of 100 host files", [K, "-new", "tos620", "-import", "imp"])
row(f"-open TAP ({os.path.getsize('many.tap')} bytes)", [K, "-open", "many.tap"])
row("-open TAP twice (130 blocks of one name, full catalogue)", [K, "-open", "same.tap", "-open", "same.tap"])
row("-dskscan of a 160-track DSK", [K, "-dskscan", "full.dsk"])
row("-open DSK -saveas IMG (tos140)", [K, "-open", "t36.dsk", "-saveas", "o.img"])
row("-open IMG -export (tos140, 36 files)", [K, "-open", "t36.img", "-export", "ex"], lambda: clear("ex"))

def prep_cpmcp():
    clear("cx")
    os.mkdir("cx")

pairs = [
    ("DSK to sector dump, tos140: kelpix -saveas .img / dsktrans -otype raw",
     [K, "-open", "t36.dsk", "-saveas", "o.img"], None,
     ["dsktrans", "-format", "tos40", "-otype", "raw", "t36.dsk", "d.img"], None, 0.5),
    ("export of 36 files, tos140 IMG: kelpix -export / cpmcp",
     [K, "-open", "t36.img", "-export", "ex"], lambda: clear("ex"),
     ["cpmcp", "-f", "tos140", "t36.img", "0:*", "cx/"], prep_cpmcp, 0.8),
    ("start-up: kelpix -help / static C++ hello", [K, "-help"], None, [HELLO], None, 1.5),
]
if SHM:
    tmp_ex = os.path.join(SHM, "ex")
    pairs.append(("export of 100 files: on disk / on tmpfs",
                  [K, "-open", "i100.img", "-export", "ex"], lambda: clear("ex"),
                  [K, "-open", "i100.img", "-export", tmp_ex], lambda: clear(tmp_ex), None))

# An export flushes its own files only: beside a program that flushes each
# file, idle and while another process writes 1 GB files into the same file
# system over and over.
flush_pair = ([K, "-open", "t36.img", "-export", "ex"], lambda: clear("ex"),
              [FLUSHEACH, "ref36", "fx"], lambda: clear("fx"), None)
pairs.append(("export of 36 files, idle: kelpix -export / each file flushed",) + flush_pair)

def print_pair(name, a, prep_a, b, prep_b, target):
    all_a, all_b = measure_all([(a, prep_a), (b, prep_b)])
    ta, tb = statistics.median(all_a), statistics.median(all_b)
    ratio = ta / tb
    goal = "close to 1" if target is None else f"≤ {target:.2f}: " + ("met" if ratio <= target else "not met")
    print(f"| {name} | {ta:.2f} ms | {tb:.2f} ms | {ratio:.2f} | {goal} |")
    return all_a, all_b

def stalls(times):
    return f"slowest {max(times):.0f} ms, {sum(t > 500 for t in times)} of {len(times)} over 500 ms"

print()
print("| pair (same input, same output) | first | second | ratio | target |")
print("|---|---:|---:|---:|---|")
for p in pairs:
    print_pair(*p)
writer = subprocess.Popen(["sh", "-c", "while :; do dd if=/dev/zero of=big bs=1M count=1024 status=none; done"],
                          stdin=null, stdout=null, stderr=null, start_new_session=True)
try:
    time.sleep(2)  # the writer's dirty data builds up first
    under = print_pair("export of 36 files, under a 1 GB writer: kelpix -export / each file flushed", *flush_pair)
finally:
    os.killpg(writer.pid, signal.SIGKILL)
    writer.wait()
    if os.path.exists("big"):
        os.remove("big")

print()
print(f"under the 1 GB writer: kelpix -export {stalls(under[0])}; each file flushed {stalls(under[1])}")

heaviest = max(peaks, key=peaks.get)
kb = peaks[heaviest]
print()
print(f"peak memory of the heaviest job ({heaviest}): {kb} KB; target ≤ 5120 KB: " +
      ("met" if kb <= 5120 else "not met"))
PY
