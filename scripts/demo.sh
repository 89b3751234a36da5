#!/usr/bin/env bash
# Builds the load module and runs the operator's programming job on the simulated programmer: a generated image of
# 12 logical blocks, factory bad blocks on three sockets, scheme "Skip Bad Blocks" (Bad block handling type=1), and
# at the end where each socket's copy of every logical block went. Extra arguments go to progsim.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target progsim lm_k9wag08u1a >/dev/null
out=build/demo
mkdir -p "$out"
build/native/progsim --make-image "$out/image.bin:12:1"
exec build/native/progsim --image "$out/image.bin" --param "Bad block handling type=1" \
  --bad 2:1,5 --bad 3:4@1 --bad 4:2-3,9 --where --json "$out/job.json" "$@"
