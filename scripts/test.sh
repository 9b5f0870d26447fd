#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the sanitizer
# build (library, services and parsers), then the normal build. ctest's summary
# of the normal build is the last thing printed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

status=0
echo "== sanitizer build (AddressSanitizer, UBSan)"
if BUILD_DIR=build-asan scripts/build.sh -DZK_SANITIZE=ON -DZK_WITH_BENCH=OFF; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE "nosan" > build-asan/ctest.log 2>&1 || status=1
  tail -n 30 build-asan/ctest.log
else
  status=1
fi

echo "== normal build"
if scripts/build.sh; then
  ctest --test-dir build --output-on-failure -j"$jobs" || status=1
else
  status=1
fi
exit $status
