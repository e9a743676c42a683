#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every benchmark of a build: the host load generator and the rich-text kit's
# throughput benchmarks. Figures go to standard output.
set -euo pipefail
build=${1:?usage: scripts/bench.sh BUILD_DIR}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
found=0
while IFS= read -r binary; do
  found=1
  echo "== ${binary#"$build"/}"
  "$binary"
done < <(find "$build/bench" -type f -executable -name 'bench_*' | sort)
if [[ $found -eq 0 ]]; then
  echo "bench: no benchmarks in $build/bench (configure with -DQUILLPOST_BENCH=ON)" >&2
  exit 1
fi
