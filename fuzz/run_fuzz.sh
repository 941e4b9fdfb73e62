#!/usr/bin/env bash
# Runs every fuzz target with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer for a given time each.
#   fuzz/run_fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]
# With FUZZ_PARALLEL=1 the targets run at the same time, one core each.
# Needs clang and libclang-rt-14-dev (installed when missing). Crashes land
# in fuzz/findings/TARGET/; minimise them and keep them in
# fuzz/regressions/TARGET/ so that the ordinary test run replays them.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(open_img open_dsk open_tap dskscan catalogue)

if ! command -v clang++ >/dev/null || [ ! -d /usr/lib/llvm-14/lib/clang ]; then
  apt-get update && apt-get install -y --no-install-recommends clang libclang-rt-14-dev
fi

build=$PWD/build-fuzz
# A small quarantine lets the many large buffers of each input be reused.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=8}
CXX=clang++ cmake -S . -B "$build" -DKELPIX_FUZZ=ON -DKELPIX_SANITIZE=ON -DKELPIX_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" -j"$(nproc)"
bash fuzz/make_corpus.sh "$build/kelpix" "$build/seeds" >/dev/null

fuzz_one() {
  local t=$1
  local corpus="$build/corpus/$t"
  mkdir -p "$corpus" "fuzz/findings/$t"
  cp -n "$build/seeds/$t"/* "$corpus"/ 2>/dev/null || true
  cp -n "fuzz/regressions/$t"/* "$corpus"/ 2>/dev/null || true
  "$build/fuzz/fuzz_$t" "$corpus" -max_total_time="$secs" -max_len=700000 -rss_limit_mb=4096 \
    -timeout=30 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$PWD/fuzz/findings/$t/" \
    >"$build/$t.log" 2>&1 || true
  echo "== $t: $secs s"
  grep -E '^#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb|ERROR|SUMMARY' "$build/$t.log" || true
}

for t in "${targets[@]}"; do
  if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then fuzz_one "$t" & else fuzz_one "$t"; fi
done
wait
