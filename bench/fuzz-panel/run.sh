#!/usr/bin/env bash
# Builds the panel document fuzz target over the whole engine and runs it
# for a bounded time (see bench/fuzz-common.sh).
#   bench/fuzz-panel/run.sh [seconds]      default 60
# Work files and findings go to build-fuzz-panel/ at the top of the tree.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/fuzz-common.sh
seconds=${1:-60}
out=build-fuzz-panel
fuzz_prepare "$out" bench/fuzz-panel/seeds

fuzz_engine_target "$out" bench/fuzz-panel/PanelFuzz.cpp fuzz Qt6Widgets
# Numbers at the ends of the 32-bit range reach every sum of geometry.
fuzz_run "$out" fuzz -max_total_time="$seconds" -max_len=65536 -timeout=10 -dict="$PWD/bench/fuzz-panel/huge-numbers.dict"
