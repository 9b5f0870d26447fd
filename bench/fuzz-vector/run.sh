#!/usr/bin/env bash
# Builds the document fuzz target with clang (libFuzzer, AddressSanitizer,
# UBSan) and runs it for a bounded time.
#   bench/fuzz-vector/run.sh [seconds]      default 60
# The target reads documents in both forms and loads them into a test panel,
# so it is built from the whole engine (three compiles at a time).
# Work files go to build-fuzz-vector/ at the top of the tree; findings
# (crash-*, leak-*, timeout-*) land there too and the script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build-fuzz-vector
mkdir -p "$out/corpus" "$out/obj"
cp bench/fuzz-vector/seeds/* "$out/corpus/"

src=Vector/Source
flags="-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -I$src -IVector/Tests -IShared/Source/Base -IPlatform/Clock $(pkg-config --cflags Qt6Gui Qt6Widgets)"
launcher=$(command -v ccache || true)
export launcher flags out
ls $src/*.cpp Shared/Source/Base/Variant.cpp |
  xargs -P3 -I{} sh -c 'o="$out/obj/$(echo {} | tr / _).o"; $launcher clang++ $flags -c {} -o "$o"'
clang++ $flags -fsanitize=fuzzer bench/fuzz-vector/VektReaderFuzz.cpp "$out"/obj/*.o \
  $(pkg-config --libs Qt6Gui Qt6Widgets) -ljpeg -lz -o "$out/vekt_reader_fuzz"

cd "$out"
# Fontconfig keeps its configuration for the life of the process.
echo "leak:libfontconfig" > lsan.supp
LSAN_OPTIONS=suppressions=lsan.supp QT_QPA_PLATFORM=offscreen ./vekt_reader_fuzz -max_total_time="$seconds" \
  -max_len=65536 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 corpus
