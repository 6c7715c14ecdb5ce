#!/usr/bin/env bash
# Builds the C++ tests with AddressSanitizer and UndefinedBehaviorSanitizer in their own folder
# (build-asan) and runs them. Left out: the tests that start Qt WebEngine (the print road through
# Chromium, the link opener's script in a real page): its helper processes and allocator do not
# run under the sanitizers; the normal build runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ZUV_ASAN_BUILD_DIR:-$root/build-asan}"
# Warnings are the normal build's to fail on: at -O1 with the sanitizers GCC warns falsely inside
# the standard library (maybe-uninitialized in <regex>).
werror=OFF
targets=(zuvarento_cloud_tests zuvarento-cloud zuv_host_tests zuv_plugins_tests zuv_print_tests)

jobs="${ZUV_JOBS:-$(nproc)}"
# ccache keeps a rebuild of an unchanged tree to seconds.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

san="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZUV_WERROR="$werror" "${launcher[@]}" \
  -DCMAKE_C_FLAGS="-O1 $san" -DCMAKE_CXX_FLAGS="-O1 $san" -DCMAKE_EXE_LINKER_FLAGS="$san" >/dev/null
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp}"
# The programs not built here are registered by CMake as <name>_NOT_BUILT.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 -E '_NOT_BUILT$'
