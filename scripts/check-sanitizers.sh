#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs before each landing (too slow for CI): builds the asan preset (AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs the whole suite under it, first as ctest runs it (one
# process per test), then each test executable once as a single process (faults between tests
# of one process, such as an object outliving another, show only that way). Then builds the
# tsan preset and runs the platform, Canvas, Canvas sign-in and retrieval tests under
# ThreadSanitizer.
#
#   scripts/check-sanitizers.sh [--asan-only | --tsan-only] [--shuffle] [--leaks] [--quick-build]
#
# --shuffle  the single processes run their tests in a random order (the seed is printed; repeat
#            one with GTEST_RANDOM_SEED=<seed>)
# --leaks    LeakSanitizer too (the asan-leaks preset): it also reports the coroutines a test
#            leaves waiting on a reply or a timer when it ends. It records whole allocation stacks
#            (about 2-3 times slower), so that the suppressions can name functions inside Qt.
# --quick-build  compiles the sanitizer trees at -O1 -g1 instead of -O2 -g: about half the compile
#            time on a busy machine, and the reports still name file, line and function. Switching
#            a tree between the two rebuilds it.
# JOBS sets the build and test parallelism (default: all cores). The options come from the test
# presets in CMakePresets.json; the suppressions of reports in code that is not ours, each with
# its reason, from scripts/sanitizers/.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

run_asan=1
run_tsan=1
shuffle=()
asan_preset=asan
optimisation="-O2 -g -DNDEBUG"
for argument in "$@"; do
  case "$argument" in
    --asan-only) run_tsan=0 ;;
    --tsan-only) run_asan=0 ;;
    --shuffle) shuffle=(--gtest_shuffle) ;;
    --leaks) asan_preset=asan-leaks ;;
    --quick-build) optimisation="-O1 -g1 -DNDEBUG" ;;
    *) echo "usage: $0 [--asan-only | --tsan-only] [--shuffle] [--leaks] [--quick-build]" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh --no-build
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# ccache when the machine has it (the sanitizer trees share nothing with the dev tree).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$source_dir")} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
# Always given, so that a tree built with --quick-build goes back to the presets' flags without it.
flags=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$optimisation" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$optimisation")

export QTWEBENGINE_DISABLE_SANDBOX=1
display=(xvfb-run -a -s "-screen 0 1280x1024x24")
failures=()

# The environment of a test preset, for running a test executable by hand.
preset_environment() { cmake -DPRESET="$1" -P scripts/sanitizers/preset-env.cmake; }

# The test executables with a web view (vemparisto_web_tests): they need a display and the
# asan-web options.
is_web_executable() { [[ $1 == *_web_tests || $1 == *_e2e_tests ]]; }

# Runs one test executable as one process (with the given extra arguments) into a log, in its
# build folder as under ctest (some tests leave files there). Web-view tests get the virtual
# display; the others the offscreen platform, as under ctest.
run_executable() {
  local log executable=$2
  log=$(realpath -m "$1")
  shift 2
  (
    cd "$(dirname "$executable")"
    if is_web_executable "$executable"; then
      env -u QT_QPA_PLATFORM "${display[@]}" "./$(basename "$executable")" "$@" </dev/null >"$log" 2>&1
    else
      QT_QPA_PLATFORM=offscreen "./$(basename "$executable")" "$@" </dev/null >"$log" 2>&1
    fi
  )
}

# Prints the sanitizer's report from a log (the first one: each run stops there).
show_report() {
  grep -E -A30 '^(==[0-9]+==ERROR|WARNING: ThreadSanitizer|.*runtime error:)' "$1" | head -n 60 || true
}

# The names of the enabled tests of the given executables ("Suite.Test"), one a line.
test_names() {
  local executable
  for executable in "$@"; do
    (eval "$(preset_environment asan-web)"; QT_QPA_PLATFORM=offscreen "$executable" --gtest_list_tests) 2>/dev/null |
      awk '/^[^ ]/ { suite = $1; next } /^  [^ ]/ && suite !~ /^DISABLED_/ && $1 !~ /^DISABLED_/ { print suite $1 }'
  done
}

if [ "$run_asan" -eq 1 ]; then
  echo "==> Building the asan preset"
  cmake --preset asan "${launcher[@]}" "${flags[@]}" >/dev/null
  cmake --build --preset asan -j "$jobs"

  # QtWebEngine deletes some of its own objects with the wrong size, and leaves Chromium's
  # singletons and Mesa's software GL driver (unloaded before the leak check, so nameless) to the
  # exit: the web-view tests run without those two checks (the asan-web preset). Every other test
  # keeps them.
  mapfile -t executables < <(find build/asan/tests -type f -name '*_tests' -perm -u+x | sort)
  mapfile -t web_executables < <(printf '%s\n' "${executables[@]}" | grep -E '_(web|e2e)_tests$')
  web_tests="^($(test_names "${web_executables[@]}" | sed 's/\./\\./g' | paste -sd'|'))\$"

  echo "==> The suite under AddressSanitizer + UndefinedBehaviorSanitizer ($asan_preset)"
  "${display[@]}" ctest --preset "$asan_preset" -j "$jobs" -E "$web_tests" || failures+=("ctest under $asan_preset")
  "${display[@]}" ctest --preset asan-web -j "$jobs" -R "$web_tests" || failures+=("ctest under asan-web")

  for executable in "${executables[@]}"; do
    name=$(basename "$executable")
    log="$(dirname "$executable")/single-process-$name.log"
    preset=$asan_preset
    is_web_executable "$name" && preset=asan-web
    echo "==> $name as one process${shuffle:+ (shuffled)}"
    (eval "$(preset_environment "$preset")"; run_executable "$log" "$executable" "${shuffle[@]}") && status=0 || status=$?
    grep -E '^Note: Randomizing|^\[  PASSED  \]|^\[  FAILED  \]' "$log" || true
    if [ "$status" -ne 0 ]; then
      failures+=("$name as one process (exit $status, log: $log)")
      show_report "$log"
    fi
  done
fi

if [ "$run_tsan" -eq 1 ]; then
  echo "==> Building the tsan preset"
  cmake --preset tsan "${launcher[@]}" "${flags[@]}" >/dev/null
  cmake --build --preset tsan -j "$jobs"
  # Qt is not built with TSan, so the ordering its own locks give is invisible. Reports inside Qt
  # are suppressed (tsan.supp). Each test runs in a process of its own: a thread that Qt's global
  # thread pool kept from an earlier test takes new work under such a lock, and TSan would report
  # every first touch of data handed to it. The keyring test starts a private D-Bus after threads
  # exist, hence die_after_fork=0.
  export TSAN_OPTIONS="suppressions=$source_dir/scripts/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0"
  echo "==> The platform, Canvas, Canvas sign-in and retrieval tests under ThreadSanitizer, one process per test"
  for executable in build/tsan/tests/Platform/platform_tests build/tsan/tests/Canvas/canvas_tests \
    build/tsan/tests/CanvasAuth/canvasauth_tests build/tsan/tests/Retrieval/retrieval_tests; do
    name=$(basename "$executable")
    log="$(dirname "$executable")/tsan-$name.log"
    passed=0
    failed=0
    : >"$log"
    while read -r test; do
      if run_executable "$log.one" "$executable" --gtest_filter="$test"; then
        passed=$((passed + 1))
      else
        failed=$((failed + 1))
        failures+=("$test under ThreadSanitizer (log: $log)")
        show_report "$log.one"
      fi
      cat "$log.one" >>"$log"
    done < <(test_names "$executable")
    rm -f "$log.one"
    echo "    $name: $passed passed, $failed failed"
  done
fi

if [ "${#failures[@]}" -gt 0 ]; then
  printf 'FAILED: %s\n' "${failures[@]}" >&2
  exit 1
fi
echo "==> All sanitizer runs passed"
