#!/usr/bin/env bash
# Builds one of the property fuzz targets and runs it for a bounded time
# (see bench/fuzz-common.sh).
#   bench/fuzz-props/run.sh props|pictures|shapes [seconds]      default: props, 60
# props: properties of every kind read from documents (PropsFuzz.cpp);
# pictures: the picture decoders (PictureFuzz.cpp);
# shapes: controls of every shape class loaded, painted and saved
# (ShapesFuzz.cpp).
# Work files and findings go to build-fuzz-<target>/ at the top of the tree.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/fuzz-common.sh
target=${1:-props}
seconds=${2:-60}
case "$target" in
  props)
    main=bench/fuzz-props/PropsFuzz.cpp
    units="VektProps VektPropList VektPropRefList VektValueProps VektStyleProps VektPicture VektPictureCodec
      VektWmfPlayer VektLinkedFile VektFontMap VektHistory VektPropHistory NotifyLink IdPool VektFiler
      VektBinaryData VektValue VektUtils VektCanvas VektColors VektRaster AlphaBuffer" ;;
  pictures)
    main=bench/fuzz-props/PictureFuzz.cpp
    units="VektPictureCodec VektWmfPlayer VektColors VektCanvas VektFontMap" ;;
  shapes)
    main=bench/fuzz-props/ShapesFuzz.cpp
    units=$(ls Vector/Source/*/*.cpp | xargs -n1 basename | sed 's/\.cpp$//') ;;
  *) echo "unknown target $target (props, pictures or shapes)" >&2; exit 2 ;;
esac
out=build-fuzz-$target
fuzz_prepare "$out" bench/fuzz-props/seeds-$target

# The shape controls need the whole engine (the panel on Qt's widgets) and
# the base library's exceptions.
extra=""
qt=Qt6Gui
if [ "$target" = shapes ]; then
  extra="Shared/Source/Base/ExceptionClass.cpp"
  qt="Qt6Gui Qt6Widgets"
fi
files=()
for f in $units; do files+=("$(vekt_source "$f")"); done
clang++ "${fuzz_flags[@]}" -fsanitize=fuzzer \
  "${vekt_includes[@]}" -IVector/Tests -IShared/Source/Base $(pkg-config --cflags $qt) \
  "$main" "${files[@]}" Shared/Source/Base/Variant.cpp $extra \
  $(pkg-config --libs $qt) -ljpeg -lz -o "$out/fuzz"

fuzz_run "$out" fuzz -max_total_time="$seconds" -max_len=65536 -timeout=10
