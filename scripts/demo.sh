#!/usr/bin/env bash
# Builds the load module and runs a demonstration job on the simulated programmer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target progsim lm_k9wag08u1a >/dev/null
exec build/native/progsim --param "Bad block handling type=1" --bad 2:5,77 --bad 4:300@1 --ops powerup,id,erase,powerdown "$@"
