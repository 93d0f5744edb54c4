#!/bin/sh
# Builds the data-file fuzzer (bench/fuzz/data_fuzz.cpp), or the start picture's decoder
# fuzzer (bench/fuzz/pcx_fuzz.cpp), with clang's libFuzzer, ASan and
# UBSan, and runs it for a given number of seconds. Not part of ctest.
#
# Usage: bench/fuzz_data.sh [pcx] [seconds] [more libFuzzer options...]
#   pcx        fuzz the start picture's decoder (bench/fuzz/pcx_fuzz.cpp) instead
#   seconds    how long to fuzz (default 60)
# Environment:
#   KP_FUZZ_BUILD   build directory (default build-fuzz in the source tree)
#   KP_FUZZ_CORPUS  corpus directory, kept between runs (default <build>/fuzz/corpus, or
#                   corpus-pcx for the picture decoder)
#   KP_FUZZ_JOBS    parallel build jobs (default 4)
#
# A finding stops the run and leaves crash-<hash> (the input) in the current directory;
# replay it with <build>/fuzz/data_fuzz crash-<hash> (or pcx_fuzz).
set -eu

target=data_fuzz
max_len=4096
corpus_name=corpus
if [ "${1:-}" = pcx ]; then
  target=pcx_fuzz
  max_len=16384
  corpus_name=corpus-pcx
  shift
fi
seconds=${1:-60}
[ $# -gt 0 ] && shift

src=$(cd "$(dirname "$0")/.." && pwd)
build=${KP_FUZZ_BUILD:-$src/build-fuzz}
corpus=${KP_FUZZ_CORPUS:-$build/fuzz/$corpus_name}

cmake -S "$src" -B "$build" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
  -DCMAKE_PROJECT_INCLUDE="$src/bench/fuzz/fuzz.cmake" \
  -DKP_SANITIZE=OFF -DKP_WERROR=OFF -DKP_TESTS=OFF -DKP_BENCH=OFF >/dev/null
cmake --build "$build" -j "${KP_FUZZ_JOBS:-4}" --target "$target"

mkdir -p "$corpus"
exec "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -len_control=0 "$@" "$corpus"
