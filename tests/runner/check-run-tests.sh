#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The test runner keeps ctest's verdict while it runs each program as one process: a test that
# fails alone fails the run, one that only failed beside others or never ran because another
# crashed or hung is run alone and passes, and a process that fails after all its tests passed
# leaves each test to decide alone.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runner="$here/../../scripts/run-tests.py"
program="$here/fake-program.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# tree <folder> <name>[@<environment>][!<property>...] ...: a ctest tree of stand-in tests.
tree() {
  local folder=$1 entry name environment
  shift
  mkdir -p "$folder"
  : >"$folder/CTestTestfile.cmake"
  for entry in "$@"; do
    name=${entry%%[@!]*}
    environment=""
    [[ $entry == *@* ]] && environment=${entry#*@} && environment=${environment%%!*}
    printf 'add_test([=[%s%s]=] "%s" "--gtest_filter=%s" "--gtest_also_run_disabled_tests")\n' \
      "$name" "${environment:+ [$environment]}" "$program" "$name" >>"$folder/CTestTestfile.cmake"
    printf 'set_tests_properties([=[%s%s]=] PROPERTIES WORKING_DIRECTORY "%s" TIMEOUT 5%s%s)\n' \
      "$name" "${environment:+ [$environment]}" "$folder" "${environment:+ ENVIRONMENT \"$environment\"}" \
      "$([[ $entry == *!disabled* ]] && echo ' DISABLED TRUE')" >>"$folder/CTestTestfile.cmake"
  done
}

# expect <description> <output file> <pattern>: the output holds a line matching the pattern.
expect() {
  if ! grep -qE -- "$3" "$2"; then
    echo "FAILED: $1 (no line matching '$3')"
    sed 's/^/    /' "$2"
    failures=$((failures + 1))
  fi
}

# Every test passes: one process per program and environment, the counts of each kind, exit 0.
tree "$work/good" Good.A Good.B Skip.C Good.A@TZ=Europe/Berlin Good.B@TZ=Europe/Berlin Good.D!disabled
python3 "$runner" "$work/good" -j 2 >"$work/good.out" 2>&1
status=$?
[ "$status" -eq 0 ] || { echo "FAILED: a passing tree exits $status"; failures=$((failures + 1)); }
expect "two processes for two environments" "$work/good.out" "^5 tests in 2 processes"
expect "the counts" "$work/good.out" "^4 tests passed, 0 failed, 1 skipped, 1 disabled"

# Faults: only the tests that fail alone fail the run; the rest is told.
tree "$work/faults" Good.A Shy.B Bad.C Crash.D@TZ=UTC Good.E@TZ=UTC Hang.F@LANG=C Good.G@LANG=C \
  Exit.H@LC_ALL=C Good.I@LC_ALL=C
python3 "$runner" "$work/faults" -j 4 --group-limit 3 >"$work/faults.out" 2>&1
status=$?
[ "$status" -eq 1 ] || { echo "FAILED: a tree with failing tests exits $status"; failures=$((failures + 1)); }
expect "the counts" "$work/faults.out" "^5 tests passed, 4 failed, 0 skipped, 0 disabled"
expect "a failing test fails" "$work/faults.out" "^  failed: Bad.C$"
expect "a crashing test fails" "$work/faults.out" "^  failed: Crash.D \[TZ=UTC\]$"
expect "a hanging test fails at its own limit" "$work/faults.out" "^  failed: Hang.F \[LANG=C\]$"
expect "a test that fails only beside others is named" "$work/faults.out" "failed beside the others, passed alone: Shy.B "
expect "the tests a crash kept from running run alone" "$work/faults.out" "TZ=UTC.*1 passed, 1 failed"
expect "the tests a hang kept from running run alone" "$work/faults.out" "LANG=C.*1 passed, 1 failed"
expect "a process failing after its tests leaves each test to decide" "$work/faults.out" \
  "^  failed: Exit.H \[LC_ALL=C\]$"
expect "and says so" "$work/faults.out" "ended with status 3 after its tests"

[ "$failures" -eq 0 ] && echo "the runner keeps ctest's verdict: all checks passed"
exit $((failures > 0))
