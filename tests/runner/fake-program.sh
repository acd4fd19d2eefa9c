#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints what a GoogleTest program prints for the tests its --gtest_filter names, one behaviour per
# test name: Good.* pass, Skip.* skip, Bad.* fail, Shy.* fail beside another test and pass alone,
# Crash.* ends the process, Hang.* never ends, Exit.* pass but leave the process failing. The tests of the runner use it as a stand-in program.
filter=""
for argument in "$@"; do
  case "$argument" in --gtest_filter=*) filter=${argument#--gtest_filter=} ;; esac
done
IFS=: read -r -a names <<<"$filter"
status=0
for name in "${names[@]}"; do
  echo "[ RUN      ] $name"
  case "$name" in
    Good.*) echo "[       OK ] $name (1 ms)" ;;
    Skip.*) echo "[  SKIPPED ] $name (0 ms)" ;;
    Bad.*) echo "[  FAILED  ] $name (2 ms)"; status=1 ;;
    Shy.*) if [ "${#names[@]}" -gt 1 ]; then echo "[  FAILED  ] $name (2 ms)"; status=1; else echo "[       OK ] $name (1 ms)"; fi ;;
    Crash.*) echo "crashing" >&2; kill -SEGV $$ ;;
    Hang.*) sleep 1000 ;;
    Exit.*) echo "[       OK ] $name (1 ms)"; status=3 ;;
  esac
done
echo "[==========] ${#names[@]} tests ran."
exit "$status"
