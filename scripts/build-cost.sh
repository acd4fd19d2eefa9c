#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# What a build costs, measured on a clean clone with no compiler cache, so that a change to the
# build can be compared with the line it started from (docs/perf/build.md has the figures).
#
#   scripts/build-cost.sh [--ref <commit>] [--cores <list>] [--jobs <n>] [--keep] build|ci|sanitizers
#
# build       configures the dev preset (no compiler launcher) and builds it: wall time, CPU time
#             (user + sys of every process of the build), the number of steps, the size of the
#             test executables and shared libraries, and the ten most expensive steps of the build
#             from .ninja_log.
# ci          runs the whole `CI=true bash .ci/run` (set-up, build and every test): wall time and
#             the test counts the test command printed. The compiler cache is switched off for the run.
# sanitizers  runs scripts/check-sanitizers.sh end to end (build and runs): wall time.
# --ref       the commit to clone (default: HEAD of this checkout). Run once with the commit a
#             change started from and once with the change, in turn, on the same machine.
# --cores     pins every process of the run to these cores (taskset -c), e.g. 0,1 for the
#             two-core figures; default: no pinning.
# --jobs      build and test parallelism (default: the number of cores it may use).
# --keep      leaves the clone (default: removed at the end, the figures are kept).
# The figures go to build-cost/<timestamp>-<what>-<commit>/ below this checkout's build folder:
# summary.txt (also printed), the run's log, the load average sampled every 30 s, and for
# `build` the .ninja_log. Other work on the machine changes the figures: the summary gives the
# load beside them.
set -euo pipefail
# The whole script is read before it runs (it is one function): a run takes an hour or more, and
# bash would otherwise read an edited file from the middle.
main() {
cd "$(dirname "$0")/.."
source_dir=$(pwd)

ref=HEAD
cores=""
jobs=""
keep=0
what=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --ref) ref=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    build | ci | sanitizers) what=$1; shift ;;
    *) what="" ; break ;;
  esac
done
if [ -z "$what" ]; then
  echo "usage: $0 [--ref <commit>] [--cores <list>] [--jobs <n>] [--keep] build|ci|sanitizers" >&2
  exit 2
fi

commit=$(git rev-parse --short=9 "$ref^{commit}")
pin=()
if [ -n "$cores" ]; then
  pin=(taskset -c "$cores")
fi
if [ -z "$jobs" ]; then
  jobs=$("${pin[@]}" nproc)
fi
results="$source_dir/build/build-cost/$(date +%Y%m%d-%H%M%S)-$what-$commit"
mkdir -p "$results"
clone=$(mktemp -d "${TMPDIR:-/tmp}/vemparisto-build-cost.XXXXXX")
sampler=""
cleanup() {
  [ -n "$sampler" ] && kill "$sampler" 2>/dev/null || true
  if [ "$keep" -eq 0 ]; then rm -rf "$clone"; else echo "clone kept in $clone"; fi
}
trap cleanup EXIT

echo "==> Cloning $commit into $clone"
git clone --quiet --no-local "$source_dir" "$clone/src"
git -C "$clone/src" checkout --quiet --detach "$commit"
cd "$clone/src"

# The npm assets are fetched before the clock starts (they are not part of a build's cost).
if [ "$what" != ci ]; then
  bash scripts/setup.sh --no-build >"$results/setup.log" 2>&1
fi

# The load of the whole machine while the run goes, every 30 s.
(while :; do echo "$(date +%s) $(cut -d' ' -f1-3 /proc/loadavg)"; sleep 30; done) >"$results/load.txt" &
sampler=$!

export CCACHE_DISABLE=1
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
status=0
start=$(date +%s.%N)
case "$what" in
  build)
    cmake --preset dev >"$results/configure.log" 2>&1
    /usr/bin/time -f '%e %U %S' -o "$results/time.txt" "${pin[@]}" \
      cmake --build --preset dev -j "$jobs" >"$results/run.log" 2>&1 || status=$?
    cp build/dev/.ninja_log "$results/ninja_log" 2>/dev/null || true
    ;;
  ci)
    /usr/bin/time -f '%e %U %S' -o "$results/time.txt" "${pin[@]}" \
      env CI=true JOBS="$jobs" bash .ci/run </dev/null >"$results/run.log" 2>&1 || status=$?
    cp build/dev/.ninja_log "$results/ninja_log" 2>/dev/null || true
    ;;
  sanitizers)
    /usr/bin/time -f '%e %U %S' -o "$results/time.txt" "${pin[@]}" \
      env JOBS="$jobs" bash scripts/check-sanitizers.sh </dev/null >"$results/run.log" 2>&1 || status=$?
    ;;
esac
end=$(date +%s.%N)
kill "$sampler" 2>/dev/null || true
sampler=""

read -r wall user sys <"$results/time.txt" || true
{
  echo "what: $what of $commit, exit status $status"
  echo "cores: ${cores:-all} ($("${pin[@]}" nproc) usable), jobs: $jobs, compiler cache off"
  echo "machine: $(nproc --all) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
  awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
    printf "wall: %.1f min, CPU (user+sys): %.1f min (user %.1f, sys %.1f)\n", w / 60, (u + s) / 60, u / 60, s / 60 }'
  awk '{ n++; sum += $2; if ($2 > max) max = $2; if (min == "" || $2 < min) min = $2 }
       END { if (n) printf "machine load (1-min average, every 30 s): mean %.1f, min %.1f, max %.1f\n", sum / n, min, max }' \
    "$results/load.txt"
  if [ "$what" = build ] && [ -f "$results/ninja_log" ]; then
    awk '!/^#/ { n++ } END { printf "build steps: %d\n", n }' "$results/ninja_log"
    echo "test executables: $(find build/dev/tests -type f -name '*_tests' -perm -u+x | wc -l)," \
      "$(find build/dev/tests -type f -name '*_tests' -perm -u+x -print0 | du -ch --files0-from=- | tail -n1 | cut -f1)"
    echo "shared libraries of the tree: $(find build/dev -name '*.so' -type f | wc -l)," \
      "$(find build/dev -name '*.so' -type f -print0 | du -ch --files0-from=- 2>/dev/null | tail -n1 | cut -f1)"
    echo "the ten most expensive steps (seconds, output):"
    # .ninja_log: start and end in ms, mtime, output, hash; a step that made several outputs
    # is listed once.
    awk '!/^#/ { key = $1 " " $2; if (!(key in seen)) { seen[key] = 1; printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 } }' \
      "$results/ninja_log" | sort -rn | head -n 10
  fi
  if [ "$what" = ci ]; then
    # The build's share of the run: from its first step's start to its last step's end.
    [ -f "$results/ninja_log" ] &&
      awk '!/^#/ { if (first == "" || $1 < first) first = $1; if ($2 > last) last = $2 }
           END { printf "of which the build: %.1f min\n", (last - first) / 60000 }' "$results/ninja_log"
    grep -E 'tests passed|tests failed|Total Test time' "$results/run.log" || true
  fi
} | tee "$results/summary.txt"
echo "figures in $results"
exit "$status"
}
main "$@"
