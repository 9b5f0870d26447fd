#!/usr/bin/env bash
# Builds the document reader fuzz target with clang (libFuzzer, AddressSanitizer,
# UBSan) and runs it for a bounded time.
#   bench/fuzz-vector/run.sh [seconds]      default 60
# Work files go to build-fuzz-vector/ at the top of the tree; findings
# (crash-*, leak-*, timeout-*) land there too and the script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build-fuzz-vector
mkdir -p "$out/corpus"
cp bench/fuzz-vector/seeds/* "$out/corpus/"

src=Vector/Source
clang++ -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" -IShared/Source/Base $(pkg-config --cflags Qt6Core) \
  bench/fuzz-vector/VektReaderFuzz.cpp \
  "$src/VektFiler.cpp" "$src/VektBinaryData.cpp" "$src/VektValue.cpp" "$src/VektUtils.cpp" \
  "$src/VektTranscoder.cpp" Shared/Source/Base/Variant.cpp \
  $(pkg-config --libs Qt6Core) -o "$out/vekt_reader_fuzz"

cd "$out"
./vekt_reader_fuzz -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
  -print_final_stats=1 corpus
