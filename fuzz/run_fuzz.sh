#!/usr/bin/env bash
# Runs fuzz targets with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer for a given time each.
#   fuzz/run_fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]
# FUZZ_PARALLEL=1 runs the targets at the same time, one core each.
# FUZZ_KEEP=1 then merges what each target learnt (inputs under 64 KB) with
# the kept corpus fuzz/corpus/TARGET/ into a new minimal kept corpus.
# Needs clang++ with libFuzzer; it installs nothing.
# Ends non-zero when a target found a crash, leak, timeout or memory blow-up,
# and names each artifact (in fuzz/findings/TARGET/). Fix the fault and keep
# the input in fuzz/regressions/TARGET/ so that every test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
shift || true
all=(open_img open_dsk open_tap dskscan catalogue)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for t in "${targets[@]}"; do
  [[ " ${all[*]} " == *" $t "* ]] || { echo "run_fuzz.sh: no target $t (targets: ${all[*]})" >&2; exit 2; }
done

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/p.cpp"
if ! command -v clang++ >/dev/null || ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
  echo "run_fuzz.sh: needs clang++ with libFuzzer and the sanitizer runtimes." >&2
  echo "  On Debian: apt-get install clang libclang-rt-14-dev" >&2
  exit 2
fi

build=$PWD/build-fuzz
# A small quarantine lets the many large buffers of each input be reused.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=8}
CXX=clang++ cmake -S . -B "$build" -DKELPIX_FUZZ=ON -DKELPIX_SANITIZE=ON -DKELPIX_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" -j"$(nproc)"
bash fuzz/make_corpus.sh "$build/kelpix" "$build/seeds" >/dev/null

# Prints the run's figures; on a finding names its artifact and returns 1.
fuzz_one() {
  local t=$1 rc=0
  local corpus=$build/corpus/$t log=$build/$t.log
  mkdir -p "$corpus" "fuzz/findings/$t"
  cp -n "$build/seeds/$t"/* "fuzz/corpus/$t"/* "fuzz/regressions/$t"/* "$corpus"/ 2>/dev/null || true
  "$build/fuzz/fuzz_$t" "$corpus" -max_total_time="$secs" -max_len=700000 -rss_limit_mb=4096 \
    -timeout=30 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$PWD/fuzz/findings/$t/" \
    >"$log" 2>&1 || rc=$?
  echo "== $t: $secs s, exit code $rc"
  grep -E '^#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb|ERROR|SUMMARY' "$log" || true
  [ "$rc" -eq 0 ] && return 0
  local artifacts
  artifacts=$(sed -n 's/.*Test unit written to //p' "$log")
  if [ -n "$artifacts" ]; then
    sed "s|^|FINDING $t: |" <<<"$artifacts"
  else
    echo "FINDING $t: libFuzzer ended with exit code $rc and wrote no artifact; see $log"
  fi
  return 1
}

# The kept corpus: a minimal set, by coverage, of the inputs under 64 KB of
# the old kept corpus and of this run (seeds and regression inputs are
# replayed from their own folders).
keep_one() {
  local t=$1 kept=fuzz/corpus/$t
  local work=$build/keep/$t
  rm -rf "$work"
  mkdir -p "$work/in" "$work/out" "$kept"
  find "$build/corpus/$t" "$kept" -type f -size -65536c -print0 | while IFS= read -r -d '' f; do
    n=$(basename "$f")
    [ -e "$build/seeds/$t/$n" ] || [ -e "fuzz/regressions/$t/$n" ] || cp -f "$f" "$work/in/"
  done
  if ! "$build/fuzz/fuzz_$t" -merge=1 -max_len=65536 -rss_limit_mb=4096 -timeout=30 -close_fd_mask=3 \
    "$work/out" "$work/in" >"$build/$t.merge.log" 2>&1; then
    echo "KEEP $t: the merge failed; see $build/$t.merge.log"
    return 1
  fi
  find "$kept" -type f -delete
  cp "$work/out"/* "$kept"/
  echo "KEEP $t: $(find "$kept" -type f | wc -l) inputs, $(du -sk "$kept" | cut -f1) KB in $kept"
}

# Each target's report comes out in one piece, also when they run side by side.
run_one() {
  local rc=0
  { fuzz_one "$1" && if [ "${FUZZ_KEEP:-0}" = 1 ]; then keep_one "$1"; fi; } >"$build/$1.report" || rc=$?
  cat "$build/$1.report"
  return "$rc"
}

failed=0
pids=()
for t in "${targets[@]}"; do
  if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
    run_one "$t" &
    pids+=($!)
  else
    run_one "$t" || failed=1
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit "$failed"
