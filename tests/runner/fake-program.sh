#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints what a GoogleTest program prints for the tests its --gtest_filter names, one behaviour per
# word in the test's name:
#   Good passes, Skip skips, Bad fails (with an assertion line), Shy fails beside another test and
#   passes alone, Needs passes only after a Setup test ran in the same process, Slow takes 3 s,
#   Crash ends the process with SIGSEGV, Hang never ends, Exit passes but leaves the process with
#   status 3, Quiet fails but leaves the process with status 0, Partial passes after printing a
#   line with no newline, Extra passes and then runs a test it was not asked to run, which fails.
#   Once fails the first time it runs beside another test and passes after; Again passes the first
#   time it runs beside another test and fails after (both remember in $STATE, a folder the check
#   keeps across processes).
#   Stray passes only if a file the test leaves in its working folder is already there (a test
#   that fails in every fresh folder); Fresh passes if its working folder, HOME, TMPDIR and XDG
#   folders are set, private, apart and empty, and it has a session bus of its own (then writes in
#   each folder).
#   Share fails if it meets, in its working folder or TMPDIR, the file another program (another
#   $SIDE) writes there; Apart fails if another test of its $PAIR runs while it does (seen in
#   $STATE). Both wait up to 3 s for the other.
#   Holds leaves a child that keeps the output open, Daemon a child in a session of its own, Chain
#   a chain of processes each of which starts the next and ends at once (so each one's parent ends
#   while it runs; each notes the pid of the one it started in $STATE/chain), Threads a process whose
#   first thread ended while another runs on, Starter a child that says the session bus started it
#   (DBUS_STARTER_ADDRESS) though the program did; all run under the name left-behind-$LEFT_TOKEN,
#   and each passes once its child runs under that name (its exec done).
#   Service asks its session bus to start the service com.vemparisto.LeftBehind (which the check
#   provides, run as "left-behind-$LEFT_TOKEN service") and passes once it runs as that.
#   Waits leaves a child as Holds does, notes in $STATE/waiting that it runs, and never ends.
#   Signals passes if the program started with no signal ignored or blocked.
#   First fails the first time it runs (in any process) and passes after, remembered in $STATE.
#   Skip gives the reason "the stand-in skips <name>"; Late passes and is then listed as failed at
#   the end, as GoogleTest lists failed tests; Signal sends its parent (the runner's supervisor)
#   SIGTERM, Kill sends it SIGKILL, and both pass; Freeze stops its parent (SIGSTOP) and passes;
#   Stops keeps its parent stopped (stopping it again whenever it runs), notes its pid in
#   $STATE/stopping once it does, and never ends.
#   Seed passes if the run's seed (VEMPARISTO_TEST_SEED) is $EXPECTED_SEED.
# Names may be parameterised ("Inst/Bad.Case/0") or typed ("Typed/0.Bad"): their results carry
# ", where GetParam() = …" as GoogleTest's do. --gtest_shuffle with an odd --gtest_random_seed runs
# the tests in reverse order (an even one keeps it). --script=<name> runs one test as a script
# would, judged by its exit status. Its output follows GoogleTest's environment variables:
# GTEST_COLOR=yes colours the marks, GTEST_BRIEF=1 prints only failures, and GTEST_TOTAL_SHARDS with
# GTEST_SHARD_INDEX runs only the shard's share of the tests. The tests of the runner use it as a
# stand-in program.

filter="" shuffle=0 seed=0
for argument in "$@"; do
  case "$argument" in
    --gtest_filter=*) filter=${argument#--gtest_filter=} ;;
    --script=*) filter=${argument#--script=} ;;
    --gtest_shuffle) shuffle=1 ;;
    --gtest_random_seed=*) seed=${argument#--gtest_random_seed=} ;;
  esac
done
IFS=: read -r -a names <<<"$filter"
if [ -n "${GTEST_TOTAL_SHARDS:-}" ]; then
  share=()
  for ((i = 0; i < ${#names[@]}; i++)); do
    [ $((i % GTEST_TOTAL_SHARDS)) -eq "${GTEST_SHARD_INDEX:-0}" ] && share+=("${names[i]}")
  done
  names=("${share[@]}")
fi
# mark <colour> <mark> <rest>: a GoogleTest mark as its environment asks for it.
mark() {
  if [ "${GTEST_BRIEF:-0}" = 1 ] && [ "$2" != "[  FAILED  ]" ]; then return; fi
  if [ "${GTEST_COLOR:-}" = yes ]; then
    printf '\033[0;3%sm%s \033[m%s\n' "$1" "$2" "$3"
  else
    printf '%s %s\n' "$2" "$3"
  fi
}
if [ "$shuffle" -eq 1 ]; then
  echo "Note: Randomizing tests' orders with a seed of $seed ."
  if [ $((seed % 2)) -eq 1 ]; then
    reversed=()
    for ((i = ${#names[@]} - 1; i >= 0; i--)); do reversed+=("${names[i]}"); done
    names=("${reversed[@]}")
  fi
fi

# meets <file>...: one of the files appears within 3 s.
meets() {
  local file end=$((${EPOCHREALTIME/./} + 3000000))
  while [ "${EPOCHREALTIME/./}" -lt "$end" ]; do
    for file in "$@"; do [ -e "$file" ] && return 0; done
    sleep 0.1
  done
  return 1
}

# started_as <pid> <name>: waits until the process runs as <name> (its exec done), or has ended.
started_as() {
  local end=$((${EPOCHREALTIME/./} + 30000000)) command
  while [ "${EPOCHREALTIME/./}" -lt "$end" ]; do
    command=$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null) || return 0
    [[ $command == "$2"* ]] && return 0
    sleep 0.01
  done
  return 1
}

# Every folder of the hermetic rule: set, a folder, apart from the others, private and empty but
# for the session bus of the process's own in its runtime folder.
fresh() {
  local folder seen=" "
  [[ ${DBUS_SESSION_BUS_ADDRESS:-} == "unix:path=${XDG_RUNTIME_DIR:-none}/dbus-"* ]] ||
    { echo "no session bus of its own: '${DBUS_SESSION_BUS_ADDRESS:-}'"; return 1; }
  for folder in "$(pwd)" "${HOME:-}" "${TMPDIR:-}" "${XDG_CONFIG_HOME:-}" "${XDG_DATA_HOME:-}" \
    "${XDG_CACHE_HOME:-}" "${XDG_STATE_HOME:-}" "${XDG_RUNTIME_DIR:-}"; do
    [ -n "$folder" ] && [ -d "$folder" ] && [ -O "$folder" ] || { echo "not a folder of its own: '$folder'"; return 1; }
    [ "$(stat -c %a "$folder")" = 700 ] || { echo "not private: $folder"; return 1; }
    [[ $seen != *" $folder "* ]] || { echo "shared: $folder"; return 1; }
    seen+="$folder "
    [ -z "$(ls -A "$folder" | grep -v '^dbus-')" ] || { echo "not empty: $folder"; return 1; }
  done
  for folder in $seen; do : >"$folder/written"; done
}

status=0 set_up=0 late=()
for name in "${names[@]}"; do
  mark 2 "[ RUN      ]" "$name"
  where=""
  [[ $name == */* ]] && where=", where GetParam() = 7"
  marker="${STATE:-.}/$(echo "$name" | tr -c 'A-Za-z0-9\n' _)"
  ok() { mark 2 "[       OK ]" "$name (1 ms)"; }
  failed() {
    echo "fake-program.sh:1: Failure"
    echo "Value of: $name${1:+ ($1)}"
    mark 1 "[  FAILED  ]" "$name$where (2 ms)"
    status=1
  }
  case "$name" in
    *Good*) ok ;;
    *Skip*)
      echo "fake-program.sh:1: Skipped"
      echo "the stand-in skips $name"
      mark 2 "[  SKIPPED ]" "$name (0 ms)" ;;
    *First*) if [ -e "$marker.first" ]; then ok; else : >"$marker.first"; failed "the first time"; fi ;;
    *Signals*)
      # As a program the shell starts has them: the shell ignores SIGQUIT itself, and passes on what
      # it was started with ignored or blocked.
      held=$(awk '/^Sig(Ign|Blk):/ && $2 != "0000000000000000"' /proc/self/status | tr -s '\t\n' '  ')
      if [ -z "$held" ]; then ok; else failed "started with $held"; fi ;;
    *Late*) ok; late+=("$name"); status=1 ;;
    *Bad*) failed ;;
    *Shy*) if [ "${#names[@]}" -gt 1 ]; then failed; else ok; fi ;;
    *Once*) if [ "${#names[@]}" -gt 1 ] && [ ! -e "$marker.once" ]; then : >"$marker.once"; failed; else ok; fi ;;
    *Again*)
      if [ "${#names[@]}" -gt 1 ] && [ -e "$marker.again" ]; then failed "run again"; else : >"$marker.again"; ok; fi ;;
    *Stray*) if [ -e stray-file ]; then ok; else : >stray-file; failed "no stray file"; fi ;;
    *Fresh*) if why=$(fresh); then ok; else failed "$why"; fi ;;
    *Share*)
      : >"share-$SIDE"
      : >"$TMPDIR/share-$SIDE"
      if meets "share-$((3 - SIDE))" "$TMPDIR/share-$((3 - SIDE))"; then failed "met the other program's file"; else ok; fi ;;
    *Apart*)
      : >"$STATE/apart-$PAIR-$SIDE"
      if meets "$STATE/apart-$PAIR-$((3 - SIDE))"; then failed "ran beside the other"; else ok; fi
      rm -f "$STATE/apart-$PAIR-$SIDE" ;;
    *Holds*) (exec -a "left-behind-$LEFT_TOKEN" sleep 1000) & started_as $! "left-behind-$LEFT_TOKEN" && ok ;;
    *Waits*)
      (exec -a "left-behind-$LEFT_TOKEN" sleep 1000) &
      started_as $! "left-behind-$LEFT_TOKEN" && : >"$STATE/waiting"
      sleep 1000 ;;
    *Daemon*)
      setsid bash -c 'exec -a "left-behind-$LEFT_TOKEN" sleep 1000' </dev/null >/dev/null 2>&1 &
      started_as $! "left-behind-$LEFT_TOKEN" && ok ;;
    *Chain*)
      # Each one starts the next and ends at once, the next going on from where it was.
      (exec -a "left-behind-$LEFT_TOKEN" python3 -c 'import os
noted = os.open(os.environ["STATE"] + "/chain", os.O_WRONLY | os.O_CREAT | os.O_APPEND)
while True:
    child = os.fork()
    if child:
        os.write(noted, b"%d\n" % child)
        os._exit(0)') </dev/null >/dev/null 2>&1 &
      started_as $! "left-behind-$LEFT_TOKEN" && ok ;;
    *Threads*)
      # The first thread leaves by the exit system call (60 on x86-64, 93 on arm64), not the process.
      (exec -a "left-behind-$LEFT_TOKEN" python3 -c 'import ctypes, os, threading, time
threading.Thread(target=time.sleep, args=(1000,)).start()
ctypes.CDLL(None).syscall(93 if os.uname().machine == "aarch64" else 60, 0)') </dev/null >/dev/null 2>&1 &
      started_as $! "left-behind-$LEFT_TOKEN" && ok ;;
    *Starter*)
      (DBUS_STARTER_ADDRESS=$DBUS_SESSION_BUS_ADDRESS DBUS_STARTER_BUS_TYPE=session \
        exec -a "left-behind-$LEFT_TOKEN" sleep 1000) </dev/null >/dev/null 2>&1 &
      started_as $! "left-behind-$LEFT_TOKEN" && ok ;;
    *Service*)
      dbus-send --session --type=method_call --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.StartServiceByName string:com.vemparisto.LeftBehind uint32:0
      # Once it runs as the service (the bus starts it through a shell, which then becomes it).
      end=$((${EPOCHREALTIME/./} + 30000000))
      until pgrep -f "^left-behind-$LEFT_TOKEN service" >/dev/null || [ "${EPOCHREALTIME/./}" -gt "$end" ]; do
        sleep 0.1
      done
      if pgrep -f "^left-behind-$LEFT_TOKEN service" >/dev/null; then ok; else failed "the bus started no service"; fi ;;
    *Signal*) kill -TERM "$PPID"; ok ;;
    *Freeze*) kill -STOP "$PPID"; ok ;;
    *Stops*)
      while :; do
        kill -STOP "$PPID"
        [ -e "$STATE/stopping" ] || echo $$ >"$STATE/stopping"
        sleep 0.05
      done ;;
    *Seed*) if [ "${VEMPARISTO_TEST_SEED:-none}" = "${EXPECTED_SEED:-}" ]; then ok; else failed "seed ${VEMPARISTO_TEST_SEED:-none}"; fi ;;
    *Kill*) kill -KILL "$PPID"; ok ;;
    *Setup*) set_up=1; ok ;;
    *Needs*) if [ "$set_up" -eq 1 ]; then ok; else failed; fi ;;
    *Slow*) sleep 3; ok ;;
    *Crash*) echo "crashing" >&2; kill -SEGV $$ ;;
    *Hang*) sleep 1000 ;;
    *Exit*) ok; status=3 ;;
    *Quiet*) failed; status=0 ;;
    *Partial*) printf 'a line with no newline'; ok ;;
    *Extra*) ok; name=Unasked.Test; mark 2 "[ RUN      ]" "$name"; failed ;;
  esac
done
echo "[==========] ${#names[@]} tests ran."
[ "$status" -eq 1 ] && mark 1 "[  FAILED  ]" "1 test, listed below:"
for name in "${late[@]}"; do mark 1 "[  FAILED  ]" "$name"; done
exit "$status"
