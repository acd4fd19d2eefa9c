#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs before each landing (too slow for CI): builds the test executables of the asan preset
# (AddressSanitizer + UndefinedBehaviorSanitizer) and runs each of them, the web-view ones
# included, once as a single process: faults between the tests of one process, such as an object
# outliving another, show only that way. Then builds the tsan preset's executables of the
# concurrent areas (platform, Canvas, Canvas sign-in, retrieval) and runs them under
# ThreadSanitizer. An executable that fails is run again one test per process, to name the tests
# that fail alone and to run those a crash kept from running; it stays a failure either way.
#
#   scripts/check-sanitizers.sh [--asan-only | --tsan-only] [--shuffle] [--leaks] [--optimised] [<name>_tests...]
#
# Named test programs limit both halves to them (and to what they need built).
# --shuffle  the single processes run their tests in a random order (the seed is printed; repeat
#            one with GTEST_RANDOM_SEED=<seed>)
# --leaks    LeakSanitizer too (the asan-leaks preset): it also reports the coroutines a test
#            leaves waiting on a reply or a timer when it ends. It records whole allocation stacks
#            (about 2-3 times slower), so that the suppressions can name functions inside Qt.
# --optimised  compiles the sanitizer trees at -O2 -g instead of -O1 -g1 (the default, about half
#            the compile time, whose reports still name file, line and function): for a fault
#            that shows only in optimised code. Switching a tree between the two rebuilds it.
# JOBS sets the build parallelism and how many test executables run at once (default: all
# cores). The options come from the test presets in CMakePresets.json; the suppressions of
# reports in code that is not ours, each with its reason, from scripts/sanitizers/. The logs go
# beside each executable in build/asan and build/tsan; the script prints how long each part took.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

run_asan=1
run_tsan=1
shuffle=()
asan_preset=asan
only=()
optimisation="-O1 -g1 -DNDEBUG"
for argument in "$@"; do
  case "$argument" in
    --asan-only) run_tsan=0 ;;
    --tsan-only) run_asan=0 ;;
    --shuffle) shuffle=(--gtest_shuffle) ;;
    --leaks) asan_preset=asan-leaks ;;
    --optimised) optimisation="-O2 -g -DNDEBUG" ;;
    *_tests) only+=("$argument") ;;
    *) echo "usage: $0 [--asan-only | --tsan-only] [--shuffle] [--leaks] [--optimised] [<name>_tests...]" >&2; exit 2 ;;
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
display=(xvfb-run -a -s "-screen 0 1280x1024x24")
# A hung process fails its run instead of holding up the rest.
process_limit=${PROCESS_LIMIT:-2400}
test_limit=600
failures_file=$(mktemp)
trap 'rm -f "$failures_file"' EXIT

# The environment of a test preset, for running a test executable by hand.
preset_environment() { cmake -DPRESET="$1" -P scripts/sanitizers/preset-env.cmake; }

# The test executables with a web view (vemparisto_web_tests): they need a display and the
# asan-web options.
is_web_executable() { [[ $1 == *_web_tests || $1 == *_e2e_tests ]]; }

# The test executables a configured tree can build (those named on the command line, if any).
test_targets() {
  ninja -C "$1" -t targets all | sed -n 's/^\([a-z0-9_]*_tests\): .*/\1/p' | grep -v '^cmake_' | sort -u |
    { if [ "${#only[@]}" -gt 0 ]; then grep -xF -f <(printf '%s\n' "${only[@]}"); else cat; fi; }
}

# Runs one test executable as one process (with the given extra arguments) into a log, in its
# build folder as under ctest (some tests leave files there). Web-view tests get a virtual
# display; the others the offscreen platform, as under ctest.
run_executable() {
  local log executable=$2
  log=$(realpath -m "$1")
  shift 2
  (
    cd "$(dirname "$executable")"
    if is_web_executable "$executable"; then
      env -u QT_QPA_PLATFORM timeout -k 10 "$process_limit" "${display[@]}" "./$(basename "$executable")" "$@" \
        </dev/null >"$log" 2>&1
    else
      QT_QPA_PLATFORM=offscreen timeout -k 10 "$process_limit" "./$(basename "$executable")" "$@" </dev/null >"$log" 2>&1
    fi
  )
}

# Prints the sanitizer's report from a log (the first one: each run stops there).
show_report() {
  grep -E -A30 '^(==[0-9]+==ERROR|WARNING: ThreadSanitizer|.*runtime error:)' "$1" | head -n 60 || true
}

# The names of the enabled tests of an executable ("Suite.Test"), one a line.
test_names() {
  (eval "$(preset_environment asan-web)"; QT_QPA_PLATFORM=offscreen "$1" --gtest_list_tests) 2>/dev/null |
    awk '/^[^ ]/ { suite = $1; next } /^  [^ ]/ && suite !~ /^DISABLED_/ && $1 !~ /^DISABLED_/ { print suite $1 }'
}

# check_executable <preset> <label> <executable> [gtest arguments...]
#   Runs the executable as one process under the preset's options; when that fails, runs each
#   of its tests in a process of its own and names those that fail. A failure is written to
#   $failures_file. Its lines go to the output in one piece, as several run at once.
check_executable() {
  local preset=$1 label=$2 executable=$3 name log status output
  shift 3
  name=$(basename "$executable")
  log="$(dirname "$executable")/$label-$name.log"
  output=$(
    eval "$(preset_environment "$preset")"
    run_executable "$log" "$executable" "$@" && status=0 || status=$?
    summary=$(grep -E '^Note: Randomizing|^\[  PASSED  \]|^\[  FAILED  \] [0-9]' "$log" | tr '\n' ' ' || true)
    if [ "$status" -eq 0 ]; then
      echo "    $name as one process: ${summary:-passed}"
      exit 0
    fi
    echo "    $name as one process: FAILED (exit $status) ${summary} log: $log"
    show_report "$log" | sed 's/^/      /'
    # One process per test: which tests fail alone, and those after a crash.
    local passed=0 failed=()
    while read -r test; do
      if run_executable "$log.one" "$executable" --gtest_filter="$test"; then
        passed=$((passed + 1))
      else
        failed+=("$test")
        cat "$log.one" >>"$log.failed-alone"
      fi
    done < <(test_names "$executable")
    rm -f "$log.one"
    echo "    $name one process per test: $passed passed, ${#failed[@]} failed${failed:+: ${failed[*]}}${failed:+ (log: $log.failed-alone)}"
    # Under ThreadSanitizer a thread that Qt's global pool kept from an earlier test takes new
    # work under Qt's own lock, which TSan cannot see: one process may report a first touch of
    # data handed over that way. There each test alone decides.
    [ "$preset" = tsan ] && [ "${#failed[@]}" -eq 0 ] && exit 0
    exit 1
  ) && status=0 || status=$?
  echo "$output"
  [ "$status" -eq 0 ] || echo "$name under $preset (log: $log)" >>"$failures_file"
}

# check_all <preset for plain tests> <label> <executables>...
#   Runs check_executable for each, JOBS at a time.
check_all() {
  local preset=$1 label=$2 executable
  shift 2
  for executable in "$@"; do
    local chosen=$preset
    [ "$label" = asan ] && is_web_executable "$executable" && chosen=asan-web
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    check_executable "$chosen" "$label" "$executable" "${shuffle[@]}" &
  done
  wait
}

if [ "$run_asan" -eq 1 ]; then
  echo "==> Building the asan preset's test executables ($(elapsed))"
  cmake --preset asan "${launcher[@]}" "${flags[@]}" >/dev/null
  mapfile -t targets < <(test_targets build/asan)
  cmake --build --preset asan -j "$jobs" --target "${targets[@]}"

  # QtWebEngine deletes some of its own objects with the wrong size, and leaves Chromium's
  # singletons and Mesa's software GL driver (unloaded before the leak check, so nameless) to the
  # exit: the web-view tests run without those two checks (the asan-web preset). Every other test
  # keeps them.
  executables=()
  for target in "${targets[@]}"; do
    executables+=("$(find build/asan/tests -type f -name "$target" -perm -u+x | head -n 1)")
  done
  echo "==> ${#executables[@]} test executables under AddressSanitizer + UndefinedBehaviorSanitizer ($asan_preset${shuffle:+, shuffled}; $(elapsed))"
  check_all "$asan_preset" asan "${executables[@]}"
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
  executables=()
  for target in "${tsan_targets[@]}"; do
    executables+=("$(find build/tsan/tests -type f -name "$target" -perm -u+x | head -n 1)")
  done
  echo "==> The platform, Canvas, Canvas sign-in and retrieval tests under ThreadSanitizer ($(elapsed))"
  check_all tsan tsan "${executables[@]}"
  echo "==> ThreadSanitizer done ($(elapsed))"
fi

if [ -s "$failures_file" ]; then
  sed 's/^/FAILED: /' "$failures_file" >&2
  exit 1
fi
echo "==> All sanitizer runs passed ($(elapsed))"
