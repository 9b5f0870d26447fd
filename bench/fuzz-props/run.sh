#!/usr/bin/env bash
# Builds the property reading fuzz target with clang (libFuzzer,
# AddressSanitizer, UBSan) and runs it for a bounded time.
#   bench/fuzz-props/run.sh [seconds]      default 60
# Work files go to build-fuzz-props/ at the top of the tree; findings
# (crash-*, leak-*, timeout-*) land there too and the script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build-fuzz-props
mkdir -p "$out/corpus"
cp bench/fuzz-props/seeds/* "$out/corpus/"

src=Vector/Source
files=()
for f in VektProps VektPropList VektPropRefList VektValueProps VektStyleProps VektPicture VektPictureCodec \
  VektWmfPlayer VektLinkedFile VektFontMap VektHistory VektPropHistory NotifyLink IdPool VektFiler \
  VektBinaryData VektValue VektUtils VektCanvas VektColors VektRaster AlphaBuffer; do
  files+=("$src/$f.cpp")
done
clang++ -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" -IVector/Tests -IShared/Source/Base $(pkg-config --cflags Qt6Gui) \
  bench/fuzz-props/PropsFuzz.cpp "${files[@]}" Shared/Source/Base/Variant.cpp \
  $(pkg-config --libs Qt6Gui) -ljpeg -o "$out/props_fuzz"

cd "$out"
# Fontconfig keeps its configuration for the life of the process.
echo "leak:libfontconfig" > lsan.supp
LSAN_OPTIONS=suppressions=lsan.supp ./props_fuzz -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=10 -print_final_stats=1 corpus
