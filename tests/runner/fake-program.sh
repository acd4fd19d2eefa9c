#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints what a GoogleTest program prints for the tests its --gtest_filter names, one behaviour per
# word in the test's name: Good passes, Skip skips, Bad fails, Shy fails beside another test and
# passes alone, Once fails the first time it runs beside another test (a file in the working folder
# remembers) and passes after, Needs passes only after a Setup test ran in the same process, Slow
# takes 3 s, Crash ends the process with SIGSEGV, Hang never ends, Exit passes but leaves the
# process failing. Names may be parameterised ("Inst/Bad.Case/0") or typed ("Typed/0.Bad"): their
# results carry ", where GetParam() = …" as GoogleTest's do. --gtest_shuffle with an odd
# --gtest_random_seed runs the tests in reverse order (an even one keeps it). The tests of the
# runner use it as a stand-in program.
filter="" shuffle=0 seed=0
for argument in "$@"; do
  case "$argument" in
    --gtest_filter=*) filter=${argument#--gtest_filter=} ;;
    --gtest_shuffle) shuffle=1 ;;
    --gtest_random_seed=*) seed=${argument#--gtest_random_seed=} ;;
  esac
done
IFS=: read -r -a names <<<"$filter"
if [ "$shuffle" -eq 1 ]; then
  echo "Note: Randomizing tests' orders with a seed of $seed ."
  if [ $((seed % 2)) -eq 1 ]; then
    reversed=()
    for ((i = ${#names[@]} - 1; i >= 0; i--)); do reversed+=("${names[i]}"); done
    names=("${reversed[@]}")
  fi
fi
status=0 set_up=0
for name in "${names[@]}"; do
  echo "[ RUN      ] $name"
  where=""
  [[ $name == */* ]] && where=", where GetParam() = 7"
  ok() { echo "[       OK ] $name (1 ms)"; }
  failed() { echo "[  FAILED  ] $name$where (2 ms)"; status=1; }
  case "$name" in
    *Good*) ok ;;
    *Skip*) echo "[  SKIPPED ] $name (0 ms)" ;;
    *Bad*) failed ;;
    *Shy*) if [ "${#names[@]}" -gt 1 ]; then failed; else ok; fi ;;
    *Once*)
      marker="once-$(echo "$name" | tr -c 'A-Za-z0-9\n' _)"
      if [ "${#names[@]}" -gt 1 ] && [ ! -e "$marker" ]; then : >"$marker"; failed; else ok; fi ;;
    *Setup*) set_up=1; ok ;;
    *Needs*) if [ "$set_up" -eq 1 ]; then ok; else failed; fi ;;
    *Slow*) sleep 3; ok ;;
    *Crash*) echo "crashing" >&2; kill -SEGV $$ ;;
    *Hang*) sleep 1000 ;;
    *Exit*) ok; status=3 ;;
  esac
done
echo "[==========] ${#names[@]} tests ran."
[ "$status" -eq 1 ] && echo "[  FAILED  ] 1 test, listed below:"
exit "$status"
