#!/usr/bin/env bash
# Builds the editing fuzz target over the whole engine and runs it for a
# bounded time (see bench/fuzz-common.sh).
#   bench/fuzz-editing/run.sh [seconds]      default 60
# Work files and findings go to build-fuzz-editing/ at the top of the tree.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/fuzz-common.sh
seconds=${1:-60}
out=build-fuzz-editing
fuzz_prepare "$out" bench/fuzz-editing/seeds

fuzz_engine_target "$out" bench/fuzz-editing/EditFuzz.cpp fuzz Qt6Widgets
fuzz_run "$out" fuzz -max_total_time="$seconds" -max_len=4096 -timeout=20
