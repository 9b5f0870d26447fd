#!/usr/bin/env bash
# Builds the editing fuzz target with clang (libFuzzer, AddressSanitizer,
# UBSan) over the whole engine and runs it for a bounded time.
#   bench/fuzz-editing/run.sh [seconds]      default 60
# Work files go to build-fuzz-editing/ at the top of the tree; findings
# (crash-*, leak-*, timeout-*) land there too and the script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build-fuzz-editing
mkdir -p "$out/obj" "$out/corpus"
cp bench/fuzz-editing/seeds/* "$out/corpus/"

flags=(-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -IVector/Source -IShared/Source/Base -IPlatform/Clock $(pkg-config --cflags Qt6Widgets))
objs=()
# A changed header changes class layouts: every object is built again.
newest=$(ls -t Vector/Source/*.h Shared/Source/Base/*.h | head -1)
for f in Vector/Source/*.cpp Shared/Source/Base/Variant.cpp; do
  o="$out/obj/$(basename "${f%.cpp}").o"
  if [[ ! -f "$o" || "$f" -nt "$o" || "$newest" -nt "$o" ]]; then clang++ "${flags[@]}" -c "$f" -o "$o" & fi
  objs+=("$o")
  while (( $(jobs -r | wc -l) >= 3 )); do wait -n; done
done
wait
clang++ "${flags[@]}" -fsanitize=fuzzer bench/fuzz-editing/EditFuzz.cpp "${objs[@]}" \
  $(pkg-config --libs Qt6Widgets) -ljpeg -lz -o "$out/fuzz"

cd "$out"
# Fontconfig keeps its configuration for the life of the process.
echo "leak:libfontconfig" > lsan.supp
LSAN_OPTIONS=suppressions=lsan.supp ./fuzz -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 \
  -timeout=20 -print_final_stats=1 corpus
