#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The test runner's verdict on stand-in programs: each program runs as one shuffled process, and
# a crash, a hang, a test past its own time limit, a test that fails beside the others (an order
# fault), one that passes only after another, a failure in any process the runner starts, a
# process left running and a signal to the runner fail the run, named; each process has fresh
# folders of its own; a one-off fails the run unless --lenient lists it; every GoogleTest result
# form is read; the ctest properties are honoured as ctest honours them (its regular expressions
# too), or the tree is refused; the summary names what was skipped, and why; a test that is a
# process of its own (a script) and fails once is told from one that fails; the environment's
# GoogleTest variables do not change what the runner reads; programs start with every signal at its
# default; a signal that interrupts the runner leaves nothing of the run behind, nor does a runner
# killed outright once the next run has started; a supervisor a test stopped is continued; the run's
# seed reaches every process and the command that repeats the run.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runner="$here/../../scripts/run-tests.py"
program="$here/fake-program.sh"
source "$here/../support/owned-folder.sh"
work=$(owned_folder run-tests-check)
# Where the runners of the check make their folders: its TMPDIR, or /tmp where that is too long
# for a socket's path below it (as the runner chooses).
runs="$work/tmp"
[ "${#runs}" -le 40 ] || runs=/tmp
# The processes the stand-ins leave behind run under a name of this check's own.
token="check-$$-$RANDOM"
running=""  # the runner the check waits for
background=()  # runners the check started beside it
cleanup() {
  local pid
  for pid in "$running" "${background[@]}"; do
    [ -n "$pid" ] || continue
    kill -TERM "$pid" 2>/dev/null
    kill -CONT "$pid" 2>/dev/null
  done
  wait
  for pid in $(pgrep -f "left-behind-$token"); do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
remove_on_end cleanup
failures=0

# tree <folder> <entry>...: a ctest tree of stand-in tests, as gtest_discover_tests writes one (each
# test skips on GoogleTest's "[  SKIPPED ]"), each with a time limit of 30 s. An entry is
# <name>[@<NAME=VALUE;...>][!<property>...], the environment naming a registration of its own.
# Properties: !disabled, !timeout=<s>, !web (the label), !will_fail, !pass=<regex>, !fail=<regex>,
# !skip=<regex> (instead of GoogleTest's), !skip_code=<n>, !requires=<file>, !lock=<name>, !serial,
# !processors=<n>, !fixture=<name> (FIXTURES_REQUIRED), !script (a script ctest judges by its exit
# status: the stand-in runs the test by --script=<name>, with no GoogleTest filter).
tree() {
  local folder=$1 entry name environment property properties full
  shift
  mkdir -p "$folder"
  : >"$folder/CTestTestfile.cmake"
  for entry in "$@"; do
    name=${entry%%[@!]*}
    how="--gtest_filter=$name"
    environment=""
    [[ $entry == *@* ]] && environment=${entry#*@} && environment=${environment%%!*}
    full="$name${environment:+ [$environment]}"
    properties=" TIMEOUT 30"
    [ -n "$environment" ] && properties+=" ENVIRONMENT \"$environment\""
    [[ $entry == *!skip=* ]] || properties+=' SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"'
    IFS='!' read -r -a items <<<"${entry#"$name"}"
    for property in "${items[@]:1}"; do
      case "$property" in
        disabled) properties+=" DISABLED TRUE" ;;
        timeout=*) properties=${properties/ TIMEOUT 30/ TIMEOUT ${property#*=}} ;;
        web) properties+=' LABELS "web"' ;;
        will_fail) properties+=" WILL_FAIL TRUE" ;;
        pass=*) properties+=" PASS_REGULAR_EXPRESSION \"${property#*=}\"" ;;
        fail=*) properties+=" FAIL_REGULAR_EXPRESSION \"${property#*=}\"" ;;
        skip=*) properties+=" SKIP_REGULAR_EXPRESSION \"${property#*=}\"" ;;
        skip_code=*) properties+=" SKIP_RETURN_CODE ${property#*=}" ;;
        requires=*) properties+=" REQUIRED_FILES \"${property#*=}\"" ;;
        lock=*) properties+=" RESOURCE_LOCK \"${property#*=}\"" ;;
        serial) properties+=" RUN_SERIAL TRUE" ;;
        processors=*) properties+=" PROCESSORS ${property#*=}" ;;
        fixture=*) properties+=" FIXTURES_REQUIRED \"${property#*=}\"" ;;
        script) how="--script=$name" ;;
        *) echo "tree: unknown property $property" >&2; exit 2 ;;
      esac
    done
    printf 'add_test([=[%s]=] "%s" "%s" "--gtest_also_run_disabled_tests")\n' \
      "$full" "$program" "$how" >>"$folder/CTestTestfile.cmake"
    printf 'set_tests_properties([=[%s]=] PROPERTIES WORKING_DIRECTORY "%s"%s)\n' \
      "$full" "$folder" "$properties" >>"$folder/CTestTestfile.cmake"
  done
}

# run <name> <runner arguments...>: the runner on the tree <name>, its output in <name>.out. The
# stand-ins keep what must outlast a process in <name>.state; HOME and TMPDIR are the check's own.
# The check waits for the runner in the background, so that a signal to the check ends it at once
# (with the runner, see cleanup).
run() {
  local name=$1 status
  shift
  mkdir -p "$work/$name.state" "$work/home" "$work/tmp"
  # shellcheck disable=SC2086 # LAUNCH: a command the runner is started by, split into its words
  STATE="$work/$name.state" LEFT_TOKEN=$token HOME="$work/home" TMPDIR="$work/tmp" \
    ${LAUNCH:-} python3 "$runner" "$work/$name" "$@" >"$work/$name.out" 2>&1 &
  running=$!
  wait "$running"
  status=$?
  running=""
  return "$status"
}

# check <name> <expected exit status> <runner arguments...>: runs the runner on the tree <name>.
check() {
  local name=$1 expected=$2 status
  shift 2
  run "$name" "$@"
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

# refute <description> <output file> <pattern>: no line matches the pattern.
refute() {
  if grep -qE -- "$3" "$2"; then
    echo "FAILED: $1 (a line matches '$3')"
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
expect "a skipped test is named with its reason" "$work/good.out" "^  skipped: Skip.C: the stand-in skips Skip.C$"
expect "a disabled test is named" "$work/good.out" "^  disabled: Good.D$"

# A crash part-way through a group fails the run, names the test that was running, shows the log's
# tail, and the tests after it still run.
tree "$work/crash" Good.A Crash.B Good.C
check crash 1 --no-shuffle
expect "a crash fails the run, naming the test" "$work/crash.out" "failed: fake-program.sh: the process crashed \(SIGSEGV\) while running Crash.B"
expect "the crashed test is named" "$work/crash.out" "failed: Crash.B: it was running when its program's process ended"
expect "the log's tail" "$work/crash.out" "^ +crashing$"
expect "the tests after the crash ran" "$work/crash.out" "^2 tests passed, 2 failures"

# A hang: the group's limit, timed from the last test that started or ended, stops it and the run
# fails, naming the test that was running. The limit leaves the stand-in (a shell and its session
# bus) time to reach Hang.B on a loaded machine, where 3 s once ended it still starting.
tree "$work/hang" Good.A Hang.B!timeout=60
check hang 1 --no-shuffle --group-limit 20
expect "a hang fails the run, naming the test" "$work/hang.out" "failed: fake-program.sh: the process was stopped by the runner: no test had started or ended in it for 20 s; Hang.B was running"
# A program longer than the group's limit as a whole (five tests of 3 s each), each test well
# within it, runs to its end.
tree "$work/long" Slow.A Slow.B Slow.C Slow.D Slow.E
check long 0 --no-shuffle --group-limit 14
expect "a long program whose tests go on is not stopped" "$work/long.out" "^5 tests passed, 0 failures"
expect "what the runner ends is named in the log" "$work/hang/Testing/programs/fake-program.sh.log" \
  "^\*\*\* ended by the test runner: .*fake-program.sh .*\(pid [0-9]+\)$"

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
# from a test that failed once; both fail the run, saying which, with the seed and the command that
# repeats the order. --lenient lists the second as a one-off and passes the run.
tree "$work/shy" Good.A Shy.B
check shy 1 --seed 2
expect "an order fault fails the run" "$work/shy.out" "failed: Shy.B: order fault: .* twice, passes alone \(seed 2: .*run-tests.py .*--program fake-program.sh --seed 2\)"
tree "$work/once" Good.A Once.B
check once 1 --seed 2
expect "a test that failed once fails the run" "$work/once.out" "failed: Once.B: failed in its program's process; passed alone and when its program ran again in the same order \(seed 2: .*--seed 2\)"
rm -rf "$work/once.state"
check once 0 --seed 2 --lenient
expect "--lenient: a one-off is listed" "$work/once.out" "^  one-off: Once.B: failed once beside the others; passed alone and when its program ran again in the same order$"
expect "--lenient: how to repeat it" "$work/once.out" "the same order again: .*run-tests.py .* --seed 2 --lenient"

# Every failure of every process the runner starts fails the run: one that shows only when the
# program runs again, after another test's one-off, too.
tree "$work/again" Once.A Again.B
check again 1 --no-shuffle
expect "a failure in the re-run fails the run" "$work/again.out" "failed: Again.B: failed when its program ran again in the same order"
expect "its assertion is shown" "$work/again.out" "Value of: Again.B \(run again\)"
rm -rf "$work/again.state"
check again 1 --no-shuffle --lenient
expect "--lenient: a failure in the re-run fails the run" "$work/again.out" "failed: Again.B: failed when its program ran again in the same order"
expect "--lenient: the one-off beside it is listed" "$work/again.out" "^  one-off: Once.A: "

# Each process has a working folder, HOME, TMPDIR and XDG folders of its own, made for it: a test
# that passes only on what an earlier process left fails, even under --lenient (alone it has a
# fresh folder too), and what one run writes is not there for the next.
tree "$work/stray" Good.A Stray.B
check stray 1 --no-shuffle
expect "a test that fails in a fresh folder fails the run" "$work/stray.out" "failed: Stray.B: failed in its program's process and alone"
check stray 1 --no-shuffle --lenient
expect "--lenient: it fails alone too" "$work/stray.out" "failed: Stray.B: failed in its program's process and alone"
tree "$work/fresh" Fresh.A Good.B
for arguments in --no-shuffle --no-shuffle --isolated; do
  check fresh 0 "$arguments"
done
# Two programs that write the same file at the same time do not meet.
tree "$work/share" Share.A@SIDE=1 Share.A@SIDE=2
check share 0 -j 2

# The missing newline: a result is read wherever GoogleTest prints it.
tree "$work/partial" Good.A Partial.B
check partial 0 --no-shuffle
expect "a result after output with no newline" "$work/partial.out" "^2 tests passed, 0 failures"

# A test that printed its failure is said to have failed, with its assertion lines, even where its
# process ends with status 0.
tree "$work/quiet" Good.A Quiet.B
check quiet 1 --no-shuffle
expect "a printed failure is a failure" "$work/quiet.out" "failed: Quiet.B: failed in its program's process and alone"
expect "with its assertion" "$work/quiet.out" "Value of: Quiet.B"
refute "not said to have printed no result" "$work/quiet.out" "no result"

# A failure of a test the process was not asked to run fails the run too.
tree "$work/extra" Good.A Extra.B
check extra 1 --no-shuffle
expect "an unasked test's failure is named" "$work/extra.out" "failed: fake-program.sh: the process printed the failure of Unasked.Test, which it was not asked to run"

# A process the program leaves running fails the run, named with its command line, and is ended:
# a child that keeps the output open, and one in a session of its own.
for kind in Holds Daemon; do
  tree "$work/left$kind" Good.A "$kind.B"
  check "left$kind" 1 --no-shuffle
  expect "$kind: what was left is named" "$work/left$kind.out" "failed: fake-program.sh: the process left 1 process running after it ended \(ended by the runner\): left-behind-$token 1000"
  if pgrep -f "left-behind-$token" >/dev/null; then
    echo "FAILED: $kind: what the program left still runs after the runner"
    failures=$((failures + 1))
  fi
done

# A chain of processes, each ending once it has started the next (its parent ends while it runs,
# during the runner's wait for what is left too): what is left is named, the pid of the last one
# that was started among them, and nothing of it runs on.
tree "$work/chain" Good.A Chain.B
check chain 1 --no-shuffle
last=$(tail -n 1 "$work/chain.state/chain" 2>/dev/null)
expect "a chain whose parents end is named" "$work/chain.out" \
  "failed: fake-program.sh: the process left [0-9]+ process(es)? running after it ended \(ended by the runner\): left-behind-$token"
expect "the last process of the chain is named by its pid" "$work/chain.out" "^  failed: fake-program.sh: .*[ (]${last:-none}[,)]"
# A process whose first thread ended runs on in its other threads: it is named and ended too. So is
# a child that says the session bus started it: only what the process's own bus started is let go.
for kind in Threads Starter; do
  tree "$work/left$kind" Good.A "$kind.B"
  check "left$kind" 1 --no-shuffle
  expect "$kind: what was left is named" "$work/left$kind.out" "failed: fake-program.sh: the process left 1 process running after it ended \(ended by the runner\): .*left-behind-$token"
done
# A service the process's own bus started is the bus's: it is ended with it, not a fault.
mkdir -p "$work/services/dbus-1/services"
cat >"$work/services/dbus-1/services/com.vemparisto.LeftBehind.service" <<SERVICE
[D-BUS Service]
Name=com.vemparisto.LeftBehind
Exec=/bin/bash -c 'exec -a "left-behind-$token service" sleep 1000'
SERVICE
tree "$work/service" "Service.B@XDG_DATA_DIRS=$work/services"
check service 0 --no-shuffle
expect "the bus's service is ended, named in the log" "$work/service/Testing/programs/fake-program.sh_XDG_DATA_DIRS_"*.log \
  "^\*\*\* ended by the test runner, a service its session bus started: left-behind-$token service"
if pgrep -f "left-behind-$token" >/dev/null; then
  echo "FAILED: what the programs left still runs after the runner"
  pgrep -af "left-behind-$token" | sed 's/^/    /'
  failures=$((failures + 1))
fi

# A test that signals the runner's supervisor (its parent) fails the run, naming the signal and the
# process that sent it; one that kills it, too.
tree "$work/signal" Good.A Signal.B
check signal 1 --no-shuffle
expect "a signal to the runner is named" "$work/signal.out" \
  "failed: fake-program.sh: the process signalled the test runner: its supervisor received SIGTERM from pid [0-9]+ \("
tree "$work/kill" Good.A Kill.B
check kill 1 --no-shuffle
expect "a kill of the runner's supervisor is named" "$work/kill.out" \
  "failed: fake-program.sh: the process signalled the test runner: its supervisor was ended by SIGKILL, which the runner did not send"
refute "no fault of the runner's own" "$work/signal.out" "TypeError|Traceback|the runner failed"
refute "no fault of the runner's own" "$work/kill.out" "TypeError|Traceback|the runner failed"

# The ctest properties that judge a test's process are honoured as ctest honours them: the runner
# and ctest fail the same tests, their regular expressions read as ctest reads them (the output's
# lines each end with a newline, "." matches one, "$" is only the very end).
tree "$work/verdicts" Bad.W!will_fail Good.W!will_fail "Good.P!pass=tests ran" "Good.Q!pass=never printed" \
  Bad.P!pass=Failure "Good.F!fail=tests ran" Exit.S!skip_code=3 Exit.T!skip_code=4 "Good.S!skip=tests ran" \
  Good.R!requires=/nonexistent/file "Good.U!requires=$program" 'Good.N!pass=Good\\.N.\\[' \
  'Good.E!pass=ran\\.$' 'Good.L!pass=ran\\.\n$' 'Good.C!fail=^\\[       OK'
check verdicts 1 --no-shuffle
expect "the counts" "$work/verdicts.out" "^7 tests passed, 6 failures, 2 skipped"
expect "a skip by status is named" "$work/verdicts.out" "^  skipped: Exit.S: it ended with status 3, its SKIP_RETURN_CODE$"
expect "a skip by expression is named" "$work/verdicts.out" \
  "^  skipped: Good.S: its output matches SKIP_REGULAR_EXPRESSION tests ran: \[==========\] 1 tests ran.$"
ctest --test-dir "$work/verdicts" >"$work/verdicts.ctest" 2>&1
runner_failed=$(sed -n 's/^  failed: \([^:]*\):.*/\1/p' "$work/verdicts.out" | sort -u)
ctest_failed=$(awk '/tests FAILED:/ { listed = 1; next } listed && $2 == "-" { print $3 }' "$work/verdicts.ctest" | sort -u)
if [ "$runner_failed" != "$ctest_failed" ]; then
  echo "FAILED: the runner fails [$(echo $runner_failed)], ctest [$(echo $ctest_failed)]"
  sed 's/^/    /' "$work/verdicts.out" "$work/verdicts.ctest"
  failures=$((failures + 1))
fi
expect "a missing required file is named" "$work/verdicts.out" "failed: Good.R: .*required file /nonexistent/file"

# The properties that keep tests apart: tests that share a RESOURCE_LOCK, a RUN_SERIAL test and one
# that takes both of two PROCESSORS never run beside another (of their pair); without them they do.
tree "$work/apart" "Apart.A@PAIR=lock;SIDE=1!lock=db" "Apart.A@PAIR=lock;SIDE=2!lock=db" \
  "Apart.A@PAIR=serial;SIDE=1!serial" "Apart.A@PAIR=serial;SIDE=2" \
  "Apart.A@PAIR=cpu;SIDE=1!processors=2" "Apart.A@PAIR=cpu;SIDE=2"
check apart 0 -j 2
tree "$work/beside" "Apart.A@PAIR=none;SIDE=1" "Apart.A@PAIR=none;SIDE=2"
check beside 1 -j 2
expect "without them two programs run side by side" "$work/beside.out" "Value of: Apart.A \(ran beside the other\)"

# A property the runner does not honour: the tree is refused, naming the test and the property. So
# is a regular expression ctest cannot compile, or one that uses what ctest's do not have.
tree "$work/refused" Good.A Good.B!fixture=db
check refused 2
expect "the refusal names the test and the property" "$work/refused.out" "Good.B sets FIXTURES_REQUIRED"
tree "$work/uncompiled" Good.A 'Good.B!pass=(ab' 'Good.C!fail=[z-a]'
check uncompiled 2
expect "an expression ctest cannot compile is named" "$work/uncompiled.out" \
  '^  Good.B: its PASS_REGULAR_EXPRESSION "\(ab" cannot be compiled by ctest \(Unmatched parentheses.\)'
expect "each one" "$work/uncompiled.out" '^  Good.C: its FAIL_REGULAR_EXPRESSION "\[z-a\]" cannot be compiled by ctest'
tree "$work/foreign" Good.A 'Good.B!pass=\\d+ tests' 'Good.C!fail=a{2}' 'Good.D!skip=[[:digit:]]'
check foreign 2
expect "an escape ctest does not have is named" "$work/foreign.out" \
  '^  Good.B: its PASS_REGULAR_EXPRESSION "\\d\+ tests" uses \\d, which ctest reads as the plain character d'
expect "a count ctest does not have is named" "$work/foreign.out" '^  Good.C: .* uses the count \{2\}'
expect "a class ctest does not have is named" "$work/foreign.out" '^  Good.D: .* uses a \[:class:\]'

# Parameterised and typed tests' results are read in every form.
tree "$work/param" Inst/Good.Case/0 Inst/Bad.Case/1 Typed/0.Bad
check param 1 --no-shuffle
expect "a parameterised failure is named" "$work/param.out" "failed: Inst/Bad.Case/1: failed in its program's process and alone"
expect "a typed failure is named" "$work/param.out" "failed: Typed/0.Bad: failed in its program's process and alone"
expect "the passing one counts" "$work/param.out" "^1 tests passed, 2 failures"

# A test GoogleTest lists as failed after it printed its OK failed (it did in GoogleTest's eyes).
tree "$work/late" Good.A Late.B
check late 1 --no-shuffle
expect "a failure after an OK is a failure" "$work/late.out" "failed: Late.B: failed in its program's process and alone"
expect "the line that said so is shown" "$work/late.out" "its result was OK, and then: \[  FAILED  \] Late.B"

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

# A test that is a process of its own (a script ctest judges by its exit status) and fails runs once
# more alone, as a program's test does: one that passes then failed once, which fails the run,
# named so, and which --lenient lists as a one-off; one that fails again fails the run.
tree "$work/scriptonce" Good.A!script First.S!script
check scriptonce 1 --no-shuffle
expect "a script that failed once is named so" "$work/scriptonce.out" \
  "^  failed: First.S: failed once: exit status 1; passed when run once more alone \(.*run-tests.py .*-R '\^First"
rm -rf "$work/scriptonce.state"
check scriptonce 0 --no-shuffle --lenient
expect "--lenient: a script that failed once is a one-off" "$work/scriptonce.out" \
  "^  one-off: First.S: failed once \(exit status 1\); passed when run once more alone$"
tree "$work/scriptbad" Good.A!script Bad.S!script
check scriptbad 1 --no-shuffle --lenient
expect "a script that fails again fails the run" "$work/scriptbad.out" \
  "^  failed: Bad.S: exit status 1; and run once more alone, exit status 1$"

# GoogleTest's variables in the environment the runner starts in, which would give another output
# (colours, only the failures) or another share of the tests (shards), change nothing it reads.
tree "$work/gtestenv" Good.A Good.B Skip.C Inst/Bad.Case/1
GTEST_COLOR=yes GTEST_BRIEF=1 GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=1 check gtestenv 1 --no-shuffle
expect "every result is read" "$work/gtestenv.out" "^2 tests passed, 1 failures, 1 skipped"
expect "the failure is named" "$work/gtestenv.out" "failed: Inst/Bad.Case/1: failed in its program's process and alone"

# A program starts with every signal at its default action and none blocked, as ctest starts it,
# even where the runner was started with some ignored or blocked, and with glibc's own two
# ignored (as a posix_spawn leaves them).
mkdir -p "$work/bin"
cat >"$work/bin/with-signals-held.py" <<'PROGRAM'
import os, signal, sys
signal.signal(signal.SIGUSR1, signal.SIG_IGN)
signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGUSR2])
sys.exit(os.waitstatus_to_exitcode(os.waitpid(os.posix_spawnp(sys.argv[1], sys.argv[1:], os.environ), 0)[1]))
PROGRAM
tree "$work/signals" Signals.A Signals.B!script
LAUNCH="python3 $work/bin/with-signals-held.py" check signals 0 --no-shuffle

# A signal that interrupts the runner (SIGINT, SIGTERM or SIGHUP) ends what the run started (the
# program, what it left, its session bus) and the run's own bus, removes the run's folders, says
# so without a traceback, and fails the run by that signal's status.
tree "$work/interrupt" Good.A Waits.B
for signal in INT TERM HUP; do
  rm -rf "$work/interrupt.state"
  mkdir -p "$work/interrupt.state"
  STATE="$work/interrupt.state" LEFT_TOKEN=$token HOME="$work/home" TMPDIR="$work/tmp" \
    env -u DBUS_SESSION_BUS_ADDRESS --default-signal=INT,TERM,HUP python3 "$runner" "$work/interrupt" \
    --no-shuffle >"$work/interrupt.out" 2>&1 &
  running=$!
  # Once the program runs its last test, with a child of its own.
  for _ in $(seq 3000); do
    [ -e "$work/interrupt.state/waiting" ] || ! kill -0 "$running" 2>/dev/null && break
    sleep 0.1
  done
  kill "-$signal" "$running"
  wait "$running"
  status=$?
  interrupted=$running
  running=""
  if [ "$status" -ne $((128 + $(kill -l "$signal"))) ]; then
    echo "FAILED: SIG$signal: the runner exits $status"
    sed 's/^/    /' "$work/interrupt.out"
    failures=$((failures + 1))
  fi
  expect "SIG$signal: the interruption is said" "$work/interrupt.out" \
    "^run-tests.py: the run was interrupted by SIG$signal; it ended the test processes still running \(1\)"
  refute "SIG$signal: no traceback" "$work/interrupt.out" "Traceback|the runner failed"
  if ls "$runs" | grep -q "^vt-$interrupted-" || pgrep -f "$runs/vt-$interrupted-|left-behind-$token" >/dev/null; then
    echo "FAILED: SIG$signal: the interrupted run left folders or processes"
    ls -la "$runs" | sed 's/^/    /'
    pgrep -af "$runs/vt-$interrupted-|left-behind-$token" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done

# begin <name>: the runner on the tree <name> in the background (its pid in $begun, its output in
# <name>.out, its exit status in <name>.status once it ends), once its program runs its last test:
# Waits.B notes it in <name>.state/waiting, Stops.B in <name>.state/stopping. Its left-behind
# processes carry the token and the name. A subshell waits for it, so that the check's own shell
# says nothing of a runner killed.
begin() {
  local name=$1 _
  rm -rf "$work/$name.state" "$work/$name.pid" "$work/$name.status"
  mkdir -p "$work/$name.state" "$work/home" "$work/tmp"
  (
    STATE="$work/$name.state" LEFT_TOKEN="$token-$name" HOME="$work/home" TMPDIR="$work/tmp" \
      env -u DBUS_SESSION_BUS_ADDRESS --default-signal=INT,TERM,HUP,USR1 python3 "$runner" "$work/$name" \
      --no-shuffle >"$work/$name.out" 2>&1 &
    echo $! >"$work/$name.pid"
    wait $!
    echo $? >"$work/$name.status"
  ) 2>/dev/null &
  until [ -s "$work/$name.pid" ]; do sleep 0.01; done
  begun=$(cat "$work/$name.pid")
  background+=("$begun")
  for _ in $(seq 3000); do
    [ -e "$work/$name.state/waiting" ] || [ -e "$work/$name.state/stopping" ] || [ -e "$work/$name.status" ] && break
    sleep 0.1
  done
}

# ends_within <name> <seconds>: waits for the runner begun on <name> to end, at most that long (the
# bound of a hang); true once it has, its exit status in $ended.
ends_within() {
  local end=$((${EPOCHREALTIME/./} + $2 * 1000000))
  while [ "${EPOCHREALTIME/./}" -lt "$end" ]; do
    if [ -s "$work/$1.status" ]; then
      ended=$(cat "$work/$1.status")
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# gone_within <pattern> <seconds>: no process matches the pattern, within that bound.
gone_within() {
  local end=$((${EPOCHREALTIME/./} + $2 * 1000000))
  while [ "${EPOCHREALTIME/./}" -lt "$end" ]; do
    pgrep -f "$1" >/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# A runner that goes without removing its folder (SIGKILL, or SIGUSR1, which it does not take)
# ends the processes it supervised with it, and the next run removes its folder, never the folder
# of a run that goes on (folders are named by the runner's pid and start time).
for name in gone-on gone-KILL gone-USR1; do tree "$work/$name" Good.A Waits.B; done
begin gone-on
goes_on=$begun
for signal in KILL USR1; do
  begin "gone-$signal"
  [ "$signal" = KILL ] && gone_kill=$begun || gone_usr1=$begun
  kill "-$signal" "$begun"
  ends_within "gone-$signal" 60
  if ! gone_within "left-behind-$token-gone-$signal" 60; then
    echo "FAILED: SIG$signal: what the killed runner supervised runs on"
    pgrep -af "left-behind-$token-gone-$signal" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done
check good 0 --seed 41
left=$(ls "$runs" | grep -E "^vt-($goes_on|$gone_kill|$gone_usr1)-")
if [ "$left" != "$(ls "$runs" | grep "^vt-$goes_on-")" ] || [ -z "$left" ]; then
  echo "FAILED: the next run removes the folders of the runners that are gone, and only those (the one that goes on is $goes_on)"
  echo "$left" | sed 's/^/    /'
  failures=$((failures + 1))
fi
kill -TERM "$goes_on"
if ! ends_within gone-on 120; then
  echo "FAILED: the runner that went on did not end on SIGTERM"
  failures=$((failures + 1))
fi

# A test that stops its runner's supervisor (SIGSTOP, which it cannot take) fails the run, named;
# the runner continues the supervisor, so the run goes on and ends on time.
tree "$work/freeze" Good.A Freeze.B
check freeze 1 --no-shuffle --group-limit 60
expect "a stopped supervisor is named" "$work/freeze.out" \
  "failed: fake-program.sh: the process signalled the test runner: its supervisor was stopped \(SIGSTOP"
expect "its tests ran" "$work/freeze.out" "^2 tests passed, 1 failures"
# SIGTERM while a test holds its supervisor stopped ends the run at once, not at the group's limit
# nor at the test's.
tree "$work/held" Good.A Stops.B!timeout=900
begin held
kill -TERM "$begun"
if ! ends_within held 120; then
  echo "FAILED: SIGTERM while a test holds its supervisor stopped: the runner still runs"
  kill -KILL "$begun"
  ends_within held 60
  failures=$((failures + 1))
elif [ "$ended" -ne 143 ]; then
  echo "FAILED: SIGTERM while a test holds its supervisor stopped: the runner exits $ended"
  failures=$((failures + 1))
fi
expect "the interruption with a stopped supervisor is said" "$work/held.out" \
  "^run-tests.py: the run was interrupted by SIGTERM; it ended the test processes still running \(1\)"
stopping=$(cat "$work/held.state/stopping" 2>/dev/null)
if ls "$runs" | grep -q "^vt-$begun-" || { [ -n "$stopping" ] && kill -0 "$stopping" 2>/dev/null; }; then
  echo "FAILED: SIGTERM while a test holds its supervisor stopped: the run left folders or processes"
  ls -la "$runs" | sed 's/^/    /'
  failures=$((failures + 1))
fi

# The run's seed reaches every process in VEMPARISTO_TEST_SEED, over one the runner was started
# with, also in the programs' own order; without --seed it is the commit's; the command that repeats
# the run carries it.
tree "$work/seed" "Seed.A@EXPECTED_SEED=41"
VEMPARISTO_TEST_SEED=7 check seed 0 --seed 41
VEMPARISTO_TEST_SEED=7 check seed 0 --seed 41 --no-shuffle
expect "the repeat of a run in the programs' order holds its seed" "$work/seed.out" \
  "the same order again: .*run-tests.py .*--seed 41 --no-shuffle"
check seed 1 --seed 42
expect "a failure's repeat holds the seed" "$work/seed.out" "the same order again: .*run-tests.py .*--seed 42"
commit_seed=$(python3 "$runner" "$work/seed" --print-seed | cut -d' ' -f1)
tree "$work/seeddefault" "Seed.A@EXPECTED_SEED=$commit_seed"
check seeddefault 0

[ "$failures" -eq 0 ] && echo "the runner's verdict: all checks passed"
exit $((failures > 0))
