#!/usr/bin/env bash
# Builds and runs the whole test suite in the three configurations: native, sanitizers, PowerPC.
# Writes only into build/ (ignored by git): the builds and each configuration's logs in build/logs/.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || { echo "installing the dependencies failed"; exit 1; }

# Files outside build/ that git does not track, before and after: the run must add none.
tree_files() { git status --porcelain --ignored --untracked-files=all -- . ':(exclude)build' 2>/dev/null || true; }
before=$(tree_files)

mkdir -p build/logs
# CPU seconds (user + system) of the processes this script has waited for, to one decimal, into the variable $1
# (times runs in this shell, not in a subshell, so that it sees this shell's children).
cpu_seconds() {
  times >build/logs/times.txt
  printf -v "$1" '%s' "$(tail -n 1 build/logs/times.txt |
    awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, a, "m"); t += a[1] * 60 + a[2] } printf "%.1f", t }')"
}

status=0
for preset in native asan ppc; do
  echo "=== configuration: $preset ==="
  log="build/logs/$preset-build.log"
  start=$SECONDS
  cpu_seconds cpu_start
  if ! cmake --preset "$preset" >"$log" 2>&1; then
    cat "$log"; echo "configure failed: $preset"; status=1; continue
  fi
  if ! cmake --build --preset "$preset" >>"$log" 2>&1; then
    tail -n 80 "$log"; echo "build failed: $preset (log: $log)"; status=1; continue
  fi
  built=$SECONDS
  cpu_seconds cpu_built
  summary="build/$preset/tests/test-shards/summary.txt"
  rm -f "$summary"
  ctest --preset "$preset" >"build/logs/$preset-tests.log" 2>&1; rc=$?
  grep -v -E '^ *Start +[0-9]+: ' "build/logs/$preset-tests.log" || true
  cpu_seconds cpu_end
  echo "$preset: configure and build $((built - start)) s (CPU $(awk "BEGIN { print $cpu_built - $cpu_start }") s)," \
       "tests $((SECONDS - built)) s (CPU $(awk "BEGIN { print $cpu_end - $cpu_built }") s)"
  if [ $rc -ne 0 ]; then echo "tests failed: $preset"; status=1; continue; fi
  if ! grep -q -E '100% tests passed, 0 tests failed out of [1-9]' "build/logs/$preset-tests.log" || [ ! -s "$summary" ]; then
    echo "no test ran: $preset"; status=1; continue
  fi
  echo "$preset: $(cat "$summary")"
done

after=$(tree_files)
if [ "$before" != "$after" ]; then
  echo "the run left files in the source tree:"
  diff <(echo "$before") <(echo "$after") | grep '^>' || true
  status=1
fi
cpu_seconds cpu_all
echo "whole run: $SECONDS s, CPU $cpu_all s"
[ $status -eq 0 ] && echo "all configurations passed" || echo "FAILED"
exit $status
