# Shared steps of the fuzz scripts (bench/fuzz-*/run.sh), sourced by them
# from the top of the tree. Targets are built with clang (libFuzzer,
# AddressSanitizer, UBSan); findings (crash-*, leak-*, timeout-*) land in the
# work folder and the run exits non-zero. A finding, once fixed, is kept in
# the target's seed folder: ctest replays every kept input in both builds
# (zk_fuzz_replay in cmake/ZelKor.cmake).

# The compile flags of the engine and the targets; callers add include paths.
fuzz_flags=(-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)

# The engine's rooms (Vector/Source/*/), each on the include path as in the
# CMake build.
vekt_includes=()
for room in Vector/Source/*/; do vekt_includes+=(-I"${room%/}"); done

# vekt_source UNIT: the path of the engine's UNIT.cpp, whichever room holds it.
vekt_source() {
  local f
  for f in Vector/Source/*/"$1".cpp; do
    [[ -f "$f" ]] || { echo "no engine source $1.cpp" >&2; return 1; }
    echo "$f"
  done
}

# fuzz_prepare OUT SEED_DIR: the work folder with its object folder, and the
# seeds copied into its corpus.
fuzz_prepare() {
  mkdir -p "$1/obj" "$1/corpus"
  cp "$2"/* "$1/corpus/"
}

# fuzz_compile OUT SOURCE...: compiles each source with fuzz_flags into
# OUT/obj, three at a time, and lists the objects in fuzz_objs. An object is
# built again when its source, or any header of the engine, is newer: a
# changed header changes class layouts.
fuzz_compile() {
  local out=$1 f o newest
  shift
  fuzz_objs=()
  newest=$(ls -t Vector/Source/*/*.h Shared/Source/Base/*.h | head -1)
  for f in "$@"; do
    o="$out/obj/$(basename "${f%.cpp}").o"
    if [[ ! -f "$o" || "$f" -nt "$o" || "$newest" -nt "$o" ]]; then clang++ "${fuzz_flags[@]}" -c "$f" -o "$o" & fi
    fuzz_objs+=("$o")
    while (( $(jobs -r | wc -l) >= 3 )); do wait -n; done
  done
  wait
}

# fuzz_engine_target OUT MAIN BINARY QTMODULE...: the whole engine
# (Vector/Source/* and the base library's Variant) compiled into OUT/obj and
# linked with the target's MAIN and the Qt modules into OUT/BINARY.
fuzz_engine_target() {
  local out=$1 main=$2 binary=$3
  shift 3
  fuzz_flags+=("${vekt_includes[@]}" -IVector/Tests -IShared/Source/Base -IPlatform/Clock $(pkg-config --cflags "$@"))
  fuzz_compile "$out" Vector/Source/*/*.cpp Shared/Source/Base/Variant.cpp
  clang++ "${fuzz_flags[@]}" -fsanitize=fuzzer "$main" "${fuzz_objs[@]}" $(pkg-config --libs "$@") -ljpeg -lz \
    -o "$out/$binary"
}

# fuzz_run OUT BINARY OPTION...: runs the target in OUT on its corpus with
# the given libFuzzer options, offscreen.
fuzz_run() {
  local out=$1 binary=$2 supp=$PWD/bench/fuzz-lsan.supp
  shift 2
  cd "$out"
  LSAN_OPTIONS=suppressions=$supp QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "./$binary" "$@" \
    -rss_limit_mb=2048 -print_final_stats=1 corpus
}
