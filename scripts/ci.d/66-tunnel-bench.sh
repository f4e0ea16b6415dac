#!/usr/bin/env bash
# CI stage: the benchmark from the click to the tunnel still runs and still
# times the chain it names (bench/tunnel-bench.sh, one untraced and one
# traced pair per desktop family). Times are not judged here.
set -euo pipefail
cd "$(dirname "$0")/../.."
MORVANE_TUNNEL_PAIRS=1 MORVANE_TUNNEL_TRACED=1 exec bash bench/tunnel-bench.sh
