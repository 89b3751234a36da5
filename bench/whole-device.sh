#!/usr/bin/env bash
# The whole-device job: a 16064-block image on four sockets with random factory-bad blocks per socket, the
# operator's job (erase, blank check, program, verify) under Skip, timed by /usr/bin/time -v. Prints the job's
# last line, its wall time and peak resident memory.
#
# 16064 blocks is everything Skip programs: of the device's 16384 blocks it keeps a reserve of 320 for the bad
# blocks it skips, and a job whose image reaches into the reserve fails (the image data there would never be
# programmed). Erase covers the whole device; blank check, program and verify the 16064 logical blocks, which
# Skip spreads over the device's good blocks.
#
#   bench/whole-device.sh [--build DIR] [--blocks N] [--bad N] [--keep] [-- EXTRA PROGSIM OPTIONS]
#
# The image (about 2.1 GB for 16064 blocks) and the job's output go to a temporary folder under /tmp,
# removed at the end unless --keep is given.
set -euo pipefail

build="$(cd "$(dirname "$0")/.." && pwd)/build/native"
blocks=16064  # Skip's whole range: 16384 blocks less its default reserve of 320
bad=300
keep=0
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --blocks) blocks="$2"; shift 2 ;;
    --bad) bad="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --) shift; extra=("$@"); break ;;
    *) echo "usage: $0 [--build DIR] [--blocks N] [--bad N] [--keep] [-- PROGSIM OPTIONS]" >&2; exit 2 ;;
  esac
done

progsim="$build/progsim"
[ -x "$progsim" ] || { echo "no progsim in $build (build the native preset first)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)" >&2; exit 2; }

work="$(mktemp -d /tmp/whole-device.XXXXXX)"
cleanup() { if [ "$keep" = 0 ]; then rm -rf "$work"; else echo "kept $work"; fi; }
trap cleanup EXIT

image="$work/image.bin"
"$progsim" --make-image "$image:$blocks"
echo "image: $blocks blocks, $(stat -c %s "$image") bytes; $bad random factory-bad blocks per socket"

status=0
/usr/bin/time -v -o "$work/time.txt" "$progsim" --image "$image" --param "Bad block handling type=1" \
  --bad "all:random:$bad" ${extra[@]+"${extra[@]}"} >"$work/job.txt" 2>&1 || status=$?

grep -E '^(erase|blank|program|verify) ' "$work/job.txt" || true
tail -n 1 "$work/job.txt"
wall=$(sed -n 's/^.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
rss_kb=$(sed -n 's/^.*Maximum resident set size (kbytes): //p' "$work/time.txt")
user=$(sed -n 's/^.*User time (seconds): //p' "$work/time.txt")
sys=$(sed -n 's/^.*System time (seconds): //p' "$work/time.txt")
echo "exit status: $status"
echo "wall time: $wall (user ${user} s, system ${sys} s)"
awk -v kb="$rss_kb" 'BEGIN { printf "peak resident memory: %d kB (%.2f GiB)\n", kb, kb / 1048576 }'
exit "$status"
