#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The test runner's verdict on stand-in programs: each program runs as one shuffled process, and
# a crash, a hang, a test past its own time limit, a test that fails beside the others (an order
# fault) or one that passes only after another fails the run, named; a one-off that passes when
# its program runs again in the same order is listed, and every GoogleTest result form is read.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runner="$here/../../scripts/run-tests.py"
program="$here/fake-program.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# tree <folder> <name>[@<environment>][!<property>...] ...: a ctest tree of stand-in tests, each
# with a time limit of 5 s. Properties: !disabled, !timeout=<seconds>, !web (the label).
tree() {
  local folder=$1 entry name environment timeout label
  shift
  mkdir -p "$folder"
  : >"$folder/CTestTestfile.cmake"
  for entry in "$@"; do
    name=${entry%%[@!]*}
    environment=""
    [[ $entry == *@* ]] && environment=${entry#*@} && environment=${environment%%!*}
    timeout=5
    [[ $entry =~ \!timeout=([0-9]+) ]] && timeout=${BASH_REMATCH[1]}
    label=""
    [[ $entry == *!web* ]] && label=' LABELS "web"'
    printf 'add_test([=[%s%s]=] "%s" "--gtest_filter=%s" "--gtest_also_run_disabled_tests")\n' \
      "$name" "${environment:+ [$environment]}" "$program" "$name" >>"$folder/CTestTestfile.cmake"
    printf 'set_tests_properties([=[%s%s]=] PROPERTIES WORKING_DIRECTORY "%s" TIMEOUT %s%s%s%s)\n' \
      "$name" "${environment:+ [$environment]}" "$folder" "$timeout" \
      "${environment:+ ENVIRONMENT \"$environment\"}" \
      "$([[ $entry == *!disabled* ]] && echo ' DISABLED TRUE')" "$label" >>"$folder/CTestTestfile.cmake"
  done
}

# check <name> <expected exit status> <runner arguments...>: runs the runner on the tree <name>.
check() {
  local name=$1 expected=$2 status
  shift 2
  python3 "$runner" "$work/$name" "$@" >"$work/$name.out" 2>&1
  status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAILED: $name exits $status, not $expected"
    sed 's/^/    /' "$work/$name.out"
    failures=$((failures + 1))
  fi
}

# expect <description> <output file> <pattern>: the output holds a line matching the pattern.
expect() {
  if ! grep -qE -- "$3" "$2"; then
    echo "FAILED: $1 (no line matching '$3')"
    sed 's/^/    /' "$2"
    failures=$((failures + 1))
  fi
}

# Every test passes: one process per program and environment, parameterised names read, the counts
# of each kind, the seed and how to repeat its order.
tree "$work/good" Good.A Good.B Skip.C Inst/Good.Case/0 Good.A@TZ=Europe/Berlin Good.B@TZ=Europe/Berlin \
  Good.D!disabled
check good 0 -j 2 --seed 41
expect "two processes for two environments" "$work/good.out" "^6 tests in 2 processes, 2 at a time, shuffled with seed 41"
expect "the counts" "$work/good.out" "^5 tests passed, 0 failures, 1 skipped, 1 disabled, 0 one-off"
expect "how to repeat the order" "$work/good.out" "the same order again: .*run-tests.py .* --seed 41"

# A crash part-way through a group fails the run, names the test that was running, shows the log's
# tail, and the tests after it still run.
tree "$work/crash" Good.A Crash.B Good.C
check crash 1 --no-shuffle
expect "a crash fails the run, naming the test" "$work/crash.out" "failed: fake-program.sh: the process crashed \(SIGSEGV\) while running Crash.B"
expect "the crashed test is named" "$work/crash.out" "failed: Crash.B: it was running when its program's process ended"
expect "the log's tail" "$work/crash.out" "^ +crashing$"
expect "the tests after the crash ran" "$work/crash.out" "^2 tests passed, 2 failures"

# A hang: the group's limit stops it and the run fails, naming the test that was running.
tree "$work/hang" Good.A Hang.B
check hang 1 --no-shuffle --group-limit 3
expect "a hang fails the run, naming the test" "$work/hang.out" "failed: fake-program.sh: the process stopped by the runner: the process had not finished after 3 s; Hang.B was running"

# A test past its own ctest limit inside its group fails, named, well before the group's limit.
tree "$work/slow" Good.A Slow.B!timeout=1 Good.C
check slow 1 --no-shuffle --group-limit 60
expect "a test past its own limit fails, named" "$work/slow.out" "failed: fake-program.sh: .*Slow.B ran past its limit of 1 s"
expect "the rest still ran" "$work/slow.out" "^2 tests passed"

# A test that passes only after another: caught by the shuffle (seed 1 reverses the stand-in's
# order), and by --isolated; in the programs' own order it passes.
tree "$work/order" Order.Setup Order.Needs
check order 1 --seed 1
expect "the shuffle finds it" "$work/order.out" "failed: Order.Needs: failed in its program's process and alone"
check order 0 --no-shuffle
check order 1 --isolated
expect "--isolated finds it" "$work/order.out" "failed: Order.Needs"

# A test that fails beside the others and passes alone: the same order again tells an order fault
# (fails the run) from a one-off (listed, passes the run).
tree "$work/shy" Good.A Shy.B
check shy 1 --no-shuffle
expect "an order fault fails the run" "$work/shy.out" "failed: Shy.B: order fault"
tree "$work/once" Good.A Once.B
check once 0 --no-shuffle
expect "a one-off is listed" "$work/once.out" "one-off \(passed alone and on a re-run in the same order\): Once.B"
tree "$work/strict" Good.A Once.B
check strict 1 --no-shuffle --strict
expect "--strict: a failure in the process is a failure" "$work/strict.out" "failed: Once.B: failed in its program's process, passed alone"

# Parameterised and typed tests' results are read in every form.
tree "$work/param" Inst/Good.Case/0 Inst/Bad.Case/1 Typed/0.Bad
check param 1 --no-shuffle
expect "a parameterised failure is named" "$work/param.out" "failed: Inst/Bad.Case/1: failed in its program's process and alone"
expect "a typed failure is named" "$work/param.out" "failed: Typed/0.Bad: failed in its program's process and alone"
expect "the passing one counts" "$work/param.out" "^1 tests passed, 2 failures"

# A process that fails after all its tests passed fails the run.
tree "$work/exit" Good.A Exit.B
check exit 1 --no-shuffle
expect "an abnormal exit fails the run" "$work/exit.out" "failed: fake-program.sh: the process ended with status 3 after its tests"

# The environment: --environment for every test, --web-environment for those labelled "web", and a
# session bus of the run's own when there is none (libdbus would autolaunch one).
mkdir -p "$work/bin"
cat >"$work/bin/env-program.sh" <<'PROGRAM'
#!/usr/bin/env bash
for argument in "$@"; do case "$argument" in --gtest_filter=*) name=${argument#--gtest_filter=} ;; esac; done
echo "[ RUN      ] $name"
case "$name" in
  Env.Web) [ "${EVERY:-}" = 1 ] && [ "${WEB:-}" = 1 ] ;;
  Env.Plain) [ "${EVERY:-}" = 1 ] && [ -z "${WEB:-}" ] ;;
  Env.Bus) [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] ;;
esac && echo "[       OK ] $name (1 ms)" || { echo "[  FAILED  ] $name (1 ms)"; exit 1; }
PROGRAM
chmod +x "$work/bin/env-program.sh"
program="$work/bin/env-program.sh" tree "$work/env" Env.Web!web Env.Plain Env.Bus
env -u DBUS_SESSION_BUS_ADDRESS python3 "$runner" "$work/env" --isolated --environment EVERY=1 \
  --web-environment WEB=1 >"$work/env.out" 2>&1 || { echo "FAILED: the environments"; sed 's/^/    /' "$work/env.out"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "the runner's verdict: all checks passed"
exit $((failures > 0))
