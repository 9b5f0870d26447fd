#!/usr/bin/env bash
# Builds the picture decoder fuzz target with clang (libFuzzer, AddressSanitizer,
# UBSan) and runs it for a bounded time.
#   bench/fuzz-pictures/run.sh [seconds]      default 60
# Work files go to build-fuzz-pictures/ at the top of the tree; findings
# (crash-*, leak-*, timeout-*) land there too and the script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build-fuzz-pictures
mkdir -p "$out/corpus"
cp bench/fuzz-pictures/seeds/* "$out/corpus/"

src=Vector/Source
clang++ -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" -IShared/Source/Base $(pkg-config --cflags Qt6Gui) \
  bench/fuzz-pictures/PictureFuzz.cpp \
  "$src/VektPictureCodec.cpp" "$src/VektWmfPlayer.cpp" "$src/VektColors.cpp" "$src/VektCanvas.cpp" \
  "$src/VektFontMap.cpp" \
  $(pkg-config --libs Qt6Gui) -ljpeg -o "$out/picture_fuzz"

cd "$out"
# Fontconfig keeps its configuration for the life of the process.
echo "leak:libfontconfig" > lsan.supp
LSAN_OPTIONS=suppressions=lsan.supp ./picture_fuzz -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=10 -print_final_stats=1 corpus
