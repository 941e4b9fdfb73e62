#!/usr/bin/env bash
# Installs what the build and every test need on a Debian machine (as root):
# the compiler and CMake, GoogleTest, the independent checkers the tests
# compare against, strace, and the tools for the small file systems the
# tests mount. Installs only what is missing.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v dskid >/dev/null || need+=(libdsk-utils)
command -v tzxlist >/dev/null || need+=(fuse-emulator-utils)
command -v pasmo >/dev/null || need+=(pasmo)
command -v strace >/dev/null || need+=(strace)
command -v setpriv >/dev/null || need+=(util-linux)
command -v mkfs.ext4 >/dev/null || need+=(e2fsprogs)
command -v mount >/dev/null || need+=(mount)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
fi
