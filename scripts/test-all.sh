#!/usr/bin/env bash
# Builds and runs the whole test suite in the three configurations: native, sanitizers, PowerPC.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
status=0
for preset in native asan ppc; do
  echo "=== configuration: $preset ==="
  if ! cmake --preset "$preset" >"build-$preset.log" 2>&1; then
    cat "build-$preset.log"; echo "configure failed: $preset"; status=1; continue
  fi
  if ! cmake --build --preset "$preset" >>"build-$preset.log" 2>&1; then
    tail -n 80 "build-$preset.log"; echo "build failed: $preset"; status=1; continue
  fi
  out=$(ctest --preset "$preset" 2>&1); rc=$?
  echo "$out" | grep -v -E '^ *([0-9]+/[0-9]+ Test +#[0-9]+: .* Passed| *Start +[0-9]+: )' || true
  if [ $rc -ne 0 ]; then echo "tests failed: $preset"; status=1; continue; fi
  if ! echo "$out" | grep -q -E '100% tests passed, 0 tests failed out of [1-9]'; then
    echo "no test ran: $preset"; status=1
  fi
done
rm -f build-native.log build-asan.log build-ppc.log
[ $status -eq 0 ] && echo "all configurations passed" || echo "FAILED"
exit $status
