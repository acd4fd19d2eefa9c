#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs before each landing (too slow for CI): builds the test programs of the asan preset
# (AddressSanitizer + UndefinedBehaviorSanitizer) and runs each of them, the web-view ones
# included, as one process in a shuffled order: faults between the tests of one process, such as
# an object outliving another, show only that way. Then builds the tsan preset's programs of the
# concurrent areas (platform, Canvas, Canvas sign-in, retrieval) and runs them under
# ThreadSanitizer. Both go through the test command's runner (scripts/run-tests.py), strict as in
# the test command: any failure in a program's process fails the check (the runner still says
# whether the test fails alone), and so do a crash, a hang, a test past its time limit or a process
# left running.
#
#   scripts/check-sanitizers.sh [--asan-only | --tsan-only] [--seed N] [--no-shuffle] [--leaks] [--optimised] [<name>_tests...]
#
# Named test programs limit both halves to them (and to what they need built).
# --seed N   the run's seed, the shuffle's and the randomised tests' (default: from the commit, as in
#            the test command; printed)
# --leaks    LeakSanitizer too (the asan-leaks preset): it also reports the coroutines a test
#            leaves waiting on a reply or a timer when it ends. It records whole allocation stacks
#            (about 2-3 times slower), so that the suppressions can name functions inside Qt.
# --optimised  compiles the sanitizer trees at -O2 -g instead of -O1 -g1 (the default, about half
#            the compile time, whose reports still name file, line and function): for a fault
#            that shows only in optimised code. Switching a tree between the two rebuilds it.
# JOBS sets the build parallelism and how many test programs run at once (default: all cores).
# The options come from the test presets in CMakePresets.json (the web-view programs, labelled
# "web", get the asan-web preset's); the suppressions of reports in code that is not ours, each
# with its reason, from scripts/sanitizers/. The logs go to build/asan and build/tsan's
# Testing/programs/; the script prints how long each part took.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

run_asan=1
run_tsan=1
order=()
asan_preset=asan
only=()
optimisation="-O1 -g1 -DNDEBUG"
while [ "$#" -gt 0 ]; do
  argument=$1
  shift
  case "$argument" in
    --asan-only) run_tsan=0 ;;
    --tsan-only) run_asan=0 ;;
    --seed) order+=(--seed "$1"); shift ;;
    --no-shuffle) order+=(--no-shuffle) ;;
    --leaks) asan_preset=asan-leaks ;;
    --optimised) optimisation="-O2 -g -DNDEBUG" ;;
    *_tests) only+=("$argument") ;;
    *) echo "usage: $0 [--asan-only | --tsan-only] [--seed N] [--no-shuffle] [--leaks] [--optimised] [<name>_tests...]" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh --no-build
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
started=$(date +%s)
elapsed() { local s=$(($(date +%s) - started)); printf '%d min %02d s' $((s / 60)) $((s % 60)); }

# ccache when the machine has it (the sanitizer trees share nothing with the dev tree).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$source_dir")} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
# Always given, so that a tree built with --optimised goes back to the default without it.
flags=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$optimisation" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$optimisation")

export QTWEBENGINE_DISABLE_SANDBOX=1
# A hung process fails its run instead of holding up the rest; a test's own limit is scaled for
# the slower instrumented code.
process_limit=${PROCESS_LIMIT:-2400}
failed=0

# The environment of a test preset as the runner's arguments (<option> NAME=VALUE ...).
preset_arguments() {
  local option=$1 preset=$2 assignments name
  assignments=$(cmake -DPRESET="$preset" -P scripts/sanitizers/preset-env.cmake)
  (
    eval "$assignments"
    for name in $(sed -n 's/^export \([A-Za-z_][A-Za-z0-9_]*\)=.*/\1/p' <<<"$assignments"); do
      printf '%s\n%s\n' "$option" "$name=${!name}"
    done
  )
}

# The test programs a configured tree can build (those named on the command line, if any).
test_targets() {
  ninja -C "$1" -t targets all | sed -n 's/^\([a-z0-9_]*_tests\): .*/\1/p' | grep -v '^cmake_' | sort -u |
    { if [ "${#only[@]}" -gt 0 ]; then grep -xF -f <(printf '%s\n' "${only[@]}"); else cat; fi; }
}

# run_programs <tree> <limit scale> <display|no-display> <runner arguments...> -- <programs...>: the
# runner over the programs; under a virtual display where web-view programs are among them
# (the others ask for the offscreen platform themselves, which without a display loads no GL
# driver: Mesa's own threads are not built with TSan either).
run_programs() {
  local tree=$1 scale=$2 display=() arguments=() programs=()
  [ "$3" = display ] && display=(xvfb-run -a -s "-screen 0 1280x1024x24")
  shift 3
  while [ "$1" != -- ]; do arguments+=("$1"); shift; done
  shift
  for program in "$@"; do programs+=(--program "$program"); done
  "${display[@]}" python3 scripts/run-tests.py "$tree" -j "$jobs" \
    --group-limit "$process_limit" --limit-scale "$scale" "${order[@]}" "${arguments[@]}" "${programs[@]}" ||
    failed=1
}

if [ "$run_asan" -eq 1 ]; then
  echo "==> Building the asan preset's test executables ($(elapsed))"
  cmake --preset asan "${launcher[@]}" "${flags[@]}" >/dev/null
  mapfile -t targets < <(test_targets build/asan)
  cmake --build --preset asan -j "$jobs" --target "${targets[@]}"

  # QtWebEngine deletes some of its own objects with the wrong size, and leaves Chromium's
  # singletons and Mesa's software GL driver (unloaded before the leak check, so nameless) to the
  # exit: the web-view programs run without those two checks (the asan-web preset). Every other
  # program keeps them.
  mapfile -t environment < <(preset_arguments --environment "$asan_preset"; preset_arguments --web-environment asan-web)
  echo "==> ${#targets[@]} test programs under AddressSanitizer + UndefinedBehaviorSanitizer ($asan_preset; $(elapsed))"
  run_programs build/asan 3 display "${environment[@]}" -- "${targets[@]}"
  echo "==> AddressSanitizer + UndefinedBehaviorSanitizer done ($(elapsed))"
fi

if [ "$run_tsan" -eq 1 ]; then
  mapfile -t tsan_targets < <(printf '%s\n' platform_tests canvas_tests canvasauth_tests retrieval_tests |
    { if [ "${#only[@]}" -gt 0 ]; then grep -xF -f <(printf '%s\n' "${only[@]}") || true; else cat; fi; })
  [ "${#tsan_targets[@]}" -gt 0 ] || { echo "==> No ThreadSanitizer program among those named"; run_tsan=0; }
fi
if [ "$run_tsan" -eq 1 ]; then
  echo "==> Building the tsan preset's executables of the concurrent areas ($(elapsed))"
  cmake --preset tsan "${launcher[@]}" "${flags[@]}" >/dev/null
  cmake --build --preset tsan -j "$jobs" --target "${tsan_targets[@]}"
  # Qt is not built with TSan, so the ordering its own locks give is invisible: reports inside Qt
  # are suppressed (tsan.supp, through the tsan test preset, whose die_after_fork=0 is for the
  # keyring test: it starts a private D-Bus after threads exist).
  # No session bus, as no display: libdbus is not built with TSan either, and QtDBus's connection
  # thread closing the session connection at exit reports libdbus's own lock order. With neither
  # address nor display libdbus and GDBus fail to connect at once, without autolaunching a bus
  # (the tests that need a bus start their own).
  mapfile -t environment < <(preset_arguments --environment tsan)
  echo "==> The platform, Canvas, Canvas sign-in and retrieval tests under ThreadSanitizer ($(elapsed))"
  run_programs build/tsan 5 no-display --environment DISPLAY= --environment DBUS_SESSION_BUS_ADDRESS= \
    "${environment[@]}" -- "${tsan_targets[@]}"
  echo "==> ThreadSanitizer done ($(elapsed))"
fi

if [ "$failed" -ne 0 ]; then
  echo "==> FAILED: see the runner's summaries above ($(elapsed))" >&2
  exit 1
fi
echo "==> All sanitizer runs passed ($(elapsed))"
