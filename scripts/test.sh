#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the sanitizer
# build (library, services and parsers), then the normal build, then Clang's
# thread-safety analysis over the normal build's compile commands. Whatever
# failed, in any pass, is repeated at the end, since CI shows the tail.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

failures=()
report() {  # name, ctest log: the failed tests' own output, then the list
  echo "== $1: failed tests"
  awk '/^ *Start [0-9]+:|tests passed,/ {show = 0} /Test +#[0-9]+:/ {show = /\*\*\*/} show' "$2" | tail -n 150
  sed -n '/The following tests FAILED/,$p' "$2"
}

echo "== sanitizer build (AddressSanitizer, UBSan)"
if BUILD_DIR=build-asan scripts/build.sh -DZK_SANITIZE=ON -DZK_WITH_BENCH=OFF > build-asan.log 2>&1; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" > build-asan/ctest.log 2>&1 ||
    failures+=("sanitizer tests:build-asan/ctest.log")
  tail -n 20 build-asan/ctest.log
else
  failures+=("sanitizer build:build-asan.log")
fi

echo "== normal build"
if scripts/build.sh > build.log 2>&1; then
  ctest --test-dir build --output-on-failure -j"$jobs" > build/ctest.log 2>&1 ||
    failures+=("tests:build/ctest.log")
  tail -n 20 build/ctest.log
else
  failures+=("build:build.log")
fi

echo "== thread-safety analysis (clang)"
if BUILD_DIR=build scripts/thread-safety.sh > thread-safety.log 2>&1; then
  tail -n 1 thread-safety.log
else
  failures+=("thread-safety build:thread-safety.log")
fi

for f in "${failures[@]}"; do
  name=${f%%:*} log=${f#*:}
  case $name in
    *build) echo "== $name failed"; grep -n -B2 -A12 -E 'error|FAILED' "$log" | tail -n 80 ;;
    *) report "$name" "$log" ;;
  esac
done
[ ${#failures[@]} -eq 0 ] && echo "== all builds and tests passed"
[ ${#failures[@]} -eq 0 ]
