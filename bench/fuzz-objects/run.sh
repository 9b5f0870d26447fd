#!/bin/sh
# Builds the fuzz target for the object record and stream readers with clang
# (libFuzzer, AddressSanitizer, UBSan) and runs it for a bounded time.
# Usage: bench/fuzz-objects/run.sh [seconds]   (default 60)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
out=${FUZZ_OUT:-$root/build-fuzz-objects}
mkdir -p "$out/corpus" "$out/crashes"

base=$root/Shared/Source/Base
srcs="$base/BaseProtocol.cpp $base/BufferProtocol.cpp $base/Variant.cpp $base/MemoryStream.cpp
  $base/CustomSysObject.cpp $base/SysObjectList.cpp $base/SysService.cpp $base/Area.cpp
  $base/Department.cpp $base/GeneralSysObject.cpp $base/DebugCriticalSection.cpp
  $root/Platform/Clock/Clock.cpp $root/Platform/Diag/Swallowed.cpp"
flags="-std=c++20 -O1 -g -I$base -I$root/Platform/Clock -I$root/Platform/Diag -I$here"

clang++ $flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "$here/FuzzObjects.cpp" $srcs -lz -pthread -o "$out/fuzz-objects"
clang++ $flags "$here/MakeSeeds.cpp" $srcs -lz -pthread -o "$out/make-seeds"
"$out/make-seeds" "$out/corpus"
# Inputs kept from earlier runs (findings join them once fixed).
cp "$here/seeds"/* "$out/corpus/"

cd "$out/crashes"
"$out/fuzz-objects" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$out/corpus"
