#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets (clang 19, AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each for the given number of seconds (default 60), one after the other, on a working copy of its
# seeds from fuzz/corpus/ (build/fuzz/corpus/, so what the fuzzer finds stays out of the tree).
# An input that crashes a target, breaks one of its checks or runs too long is kept in
# fuzz/crashes-found/ (not committed) and ends that target's run; the script goes on with the
# other targets and fails at the end. With --keep-going a target goes on fuzzing past what it
# found (libFuzzer's fork mode, a little slower) and keeps every such input. Prints the
# executions per target.
#
#   scripts/fuzz.sh [--keep-going] [seconds] [target...]    e.g. scripts/fuzz.sh 600 fuzz_vector_file
#
# JOBS sets the build parallelism (default: all cores; on a machine shared with other builds, less).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=()
if [ "${1:-}" = "--keep-going" ]; then
  mode=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  shift
fi
seconds=${1:-60}
shift || true
case "$seconds" in '' | *[!0-9]*) echo "usage: $0 [--keep-going] [seconds] [target...]" >&2; exit 2 ;; esac

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# clang 14, Debian 12's default, cannot compile libstdc++ 12's std::expected; clang 19 is in
# Debian 12 too. The build also needs what the app needs (the dev set-up installs it).
bash scripts/setup.sh --no-build
missing=()
for package in clang-19 libclang-rt-19-dev; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "==> Installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$(pwd)")} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi

# Each target with the folder of its seeds.
declare -A seeds=(
  [fuzz_zip_reader]=zip [fuzz_docx]=docx [fuzz_pptx]=pptx [fuzz_pdf]=pdf [fuzz_html]=html [fuzz_plain_text]=plain_text
  [fuzz_canvas_records]=canvas_records [fuzz_link_header]=link_header [fuzz_due_date]=due_date
  [fuzz_cookie_archive]=cookie_archive [fuzz_settings_file]=settings_file [fuzz_vector_file]=vector_file
  [fuzz_canvas_refusal]=canvas_refusal [fuzz_file_metadata]=file_metadata [fuzz_icalendar]=icalendar
)
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || mapfile -t targets < <(printf '%s\n' "${!seeds[@]}" | sort)
for target in "${targets[@]}"; do
  [ -n "${seeds[$target]:-}" ] || { echo "unknown target: $target" >&2; exit 2; }
done

# Only the targets asked for are built: each links most of the app.
echo "==> Building ${*:-the fuzz targets}"
if [ ! -f build/fuzz/CMakeCache.txt ]; then
  CXX=clang++-19 cmake -S . -B build/fuzz -G Ninja -DVEMPARISTO_BUILD_FUZZERS=ON -DVEMPARISTO_BUILD_TESTS=OFF \
    "${launcher[@]}" >/dev/null
fi
if [ "$#" -gt 0 ]; then
  cmake --build build/fuzz -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target "${targets[@]}"
else
  cmake --build build/fuzz -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target vemparisto_fuzzers
fi

mkdir -p fuzz/crashes-found
summary=()
failed=0
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  cp -n fuzz/corpus/"${seeds[$target]}"/* "$corpus"/ 2>/dev/null || true
  log=build/fuzz/$target.log
  echo "==> $target for ${seconds}s"
  # One input may take at most 25 s and 2 GiB (ASan's quarantine included); leaks count as crashes.
  before=$(find fuzz/crashes-found -name "$target-*" | wc -l)
  if build/fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
      "${mode[@]}" -artifact_prefix="fuzz/crashes-found/$target-" "$corpus" >"$log" 2>&1; then
    result="no crash"
  else
    found=$(( $(find fuzz/crashes-found -name "$target-*" | wc -l) - before ))
    result="FAILED: $found input(s) kept, newest $(ls -t fuzz/crashes-found/"$target"-* 2>/dev/null | head -n1) (log: $log)"
    failed=1
    grep -E -m1 -B2 -A12 '^==[0-9]+==|property does not hold|runtime error:' "$log" || tail -n 25 "$log"
  fi
  # The last progress line counts the executions (in fork mode the only count there is).
  runs=$(grep -oE '^#[0-9]+' "$log" | tail -n1 | tr -d '#')
  summary+=("$(printf '%-22s %6ss %12s executions  %s' "$target" "$seconds" "${runs:-?}" "$result")")
done

echo "==> Summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
