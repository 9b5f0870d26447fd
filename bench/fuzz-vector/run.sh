#!/usr/bin/env bash
# Builds the document fuzz target and runs it for a bounded time (see
# bench/fuzz-common.sh).
#   bench/fuzz-vector/run.sh [seconds]      default 60
# The target reads documents in both forms and loads them into a test panel,
# so it is built from the whole engine.
# Work files and findings go to build-fuzz-vector/ at the top of the tree.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/fuzz-common.sh
seconds=${1:-60}
out=build-fuzz-vector
fuzz_prepare "$out" bench/fuzz-vector/seeds

fuzz_engine_target "$out" bench/fuzz-vector/VektReaderFuzz.cpp vekt_reader_fuzz Qt6Gui Qt6Widgets
fuzz_run "$out" vekt_reader_fuzz -max_total_time="$seconds" -max_len=65536 -timeout=10
