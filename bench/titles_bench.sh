#!/usr/bin/env bash
# How much finding the main feature adds to opening a disc: `discreel-cli
# titles` on the 99-title decoy disc (tests/fixtures/author_decoys.sh), the
# median of RUNS runs (default 7), against BASE_CLI (a discreel-cli without
# the title analysis, e.g. a build of the branch point) when given.
#
#   BASE_CLI=/path/to/old/discreel-cli bash bench/titles_bench.sh [BUILD_DIR] [WORK_DIR]
#
# Target: the analysis adds under 2 s (the script exits 1 when it adds more).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-build}
work=${2:-$build/bench-work}
runs=${RUNS:-7}
cli="$build/bin/discreel-cli"
[[ -x $cli ]] || { echo "titles_bench: no $cli" >&2; exit 1; }
mkdir -p "$work"
bash "$here/../tests/fixtures/author_decoys.sh" "$work" >/dev/null
disc="$work/decoys99"

# Median wall seconds of RUNS runs of `CLI titles DISC` (the JSON form also
# measures every title's bars, which is no part of opening the disc).
median() {
  python3 - "$1" "$disc" "$runs" <<'PY'
import statistics, subprocess, sys, time
cli, disc, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = []
for _ in range(runs):
    start = time.perf_counter()
    subprocess.run([cli, "titles", disc], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append(time.perf_counter() - start)
print(f"{statistics.median(times):.3f}")
PY
}

now=$(median "$cli")
echo "titles on 99 titles: $now s (median of $runs)"
if [[ -n ${BASE_CLI:-} ]]; then
  base=$(median "$BASE_CLI")
  added=$(python3 -c "print(f'{$now - $base:.3f}')")
  echo "without the analysis: $base s; added: $added s (target < 2 s)"
  python3 -c "import sys; sys.exit(0 if $now - $base < 2 else 1)"
fi
