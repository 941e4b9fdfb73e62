#!/usr/bin/env bash
# Runs every fuzz target with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer for a given time each.
#   fuzz/run_fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]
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
CXX=clang++ cmake -S . -B "$build" -DKELPIX_FUZZ=ON -DKELPIX_SANITIZE=ON -DKELPIX_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" -j"$(nproc)"
bash fuzz/make_corpus.sh "$build/kelpix" "$build/seeds" >/dev/null

for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus" "fuzz/findings/$t"
  cp -n "$build/seeds/$t"/* "$corpus"/ 2>/dev/null || true
  cp -n "fuzz/regressions/$t"/* "$corpus"/ 2>/dev/null || true
  echo "== $t: $secs s"
  "$build/fuzz/fuzz_$t" "$corpus" -max_total_time="$secs" -max_len=700000 -rss_limit_mb=4096 \
    -timeout=30 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$PWD/fuzz/findings/$t/" \
    2>&1 | tee "$build/$t.log" | grep -E '^#[0-9]+.*(DONE|pulse)|stat::|ERROR|SUMMARY' || true
done
