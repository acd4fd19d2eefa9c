#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Hunts the tests that fail by chance, by load or by where TMPDIR is, on the cores given.

Busy loops pinned to those cores run beside everything it does. It runs the whole suite K times
through the test command's runner (scripts/run-tests.py), each with a seed of its own; plain ctest,
one process per test as `ctest --preset dev` runs them, under a TMPDIR of the length given; and
each randomised test (the label "randomised": its draws come from the run's seed) M times alone,
each time with another seed, several at once. At the end it lists every failure with the command
that repeats it (the seed and cores included), and fails if there was one.

  scripts/flake-hunt.py <build folder> [--cores LIST] [--busy N] [-j N] [--seed S] [--suites K]
                        [--ctest] [--tmpdir-length N] [--alone M] [--alone-jobs N]
                        [--program NAME]... [-R REGEX]

  --cores LIST       the cores everything runs on (taskset's list, e.g. 0,1); default: all
  --busy N           busy loops pinned beside the runs on those cores (default: one per core)
  -j N               test processes at a time in a suite run (default: two per core, as the test
                     command runs them)
  --seed S           the first suite's seed; the others, and the alone runs', follow it (default:
                     the commit's, as the runner's)
  --suites K         whole-suite runs through the runner (default 1)
  --ctest            plain ctest too, under a TMPDIR of --tmpdir-length characters (default 60)
  --alone M          each randomised test M times alone (default 0), --alone-jobs at a time
                     (default: one per core)
  --program, -R      only these programs' tests, or those the regular expression picks (a
                     subset, to try the hunt itself)

Started without a display it runs under one of its own (xvfb-run), as the test command does. The
logs stay in <build folder>/Testing/flake-hunt/ for the runs that failed.
"""

import argparse
import concurrent.futures
import os
import re
import runpy
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import types
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
RUNNER = SOURCE / "scripts" / "run-tests.py"
DISPLAY = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"]
SEED_VARIABLE = "VEMPARISTO_TEST_SEED"


def runner_module():
    """The test runner's functions, read from its script (its name has a dash: no import)."""
    return types.SimpleNamespace(**runpy.run_path(str(RUNNER), run_name="run_tests"))


def seed_after(first, steps):
    """The seed `steps` after `first`, within GoogleTest's 1-99999."""
    return (first - 1 + steps) % 99999 + 1


def pinned(cores, command):
    return (["taskset", "-c", cores] if cores else []) + command


def elapsed(since):
    minutes, seconds = divmod(int(time.monotonic() - since), 60)
    return f"{minutes} min {seconds:02d} s"


class Stopped(Exception):
    """The hunt was interrupted: no more runs start."""


class Children:
    """The runs under way. An interrupted hunt hands each its stop signal (the runner then ends what
    it started and removes its folders) and waits for it."""

    def __init__(self):
        self.running = set()
        self.lock = threading.Lock()
        self.stopping = False

    def run(self, command, output, **options):
        with open(output, "wb") as written, self.lock:
            if self.stopping:
                raise Stopped()
            child = subprocess.Popen(command, stdout=written, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     start_new_session=True, **options)
            self.running.add(child)
        # Not in a `finally`: a stop signal interrupts this wait with the child still running, and
        # stop() must find it to end it.
        status = child.wait()
        with self.lock:
            self.running.discard(child)
        return status

    def stop(self):
        with self.lock:
            self.stopping = True
            children = list(self.running)
        for child in children:
            child.terminate()
        for child in children:
            child.wait()


def busy_loops(count, cores):
    """Loops that keep the cores busy while the hunt runs (ended by their pids)."""
    return [subprocess.Popen(pinned(cores, ["sh", "-c", "while :; do :; done"]), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, start_new_session=True) for _ in range(count)]


class Hunt:
    def __init__(self, options):
        self.options = options
        self.build = Path(options.build).resolve()
        self.logs = self.build / "Testing" / "flake-hunt"
        self.logs.mkdir(parents=True, exist_ok=True)
        self.failures = []  # (what, why, command that repeats it, log)
        self.runner = runner_module()
        self.children = Children()

    def repeat(self, command, environment=None):
        words = shlex.join(pinned(self.options.cores, command))
        if environment:
            words = " ".join(f"{name}={shlex.quote(value)}" for name, value in environment.items()) + " " + words
        return words

    def selection(self):
        arguments = []
        if self.options.tests_regex:
            arguments += ["-R", self.options.tests_regex]
        for name in self.options.program:
            arguments += ["--program", name]
        return arguments

    def run_runner(self, seed, jobs, selection, logs):
        """Runs the runner on the cores given, its output and logs in `logs`; returns its status,
        its output, and the command that repeats the run."""
        arguments = [str(self.build), "-j", str(jobs), "--seed", str(seed), *selection]
        output = logs / "output.txt"
        status = self.children.run(pinned(self.options.cores, [sys.executable, str(RUNNER), *arguments,
                                                               "--logs", str(logs)]), output)
        return status, output, self.repeat(["scripts/run-tests.py", *arguments])

    # The whole suite through the runner.

    def suite(self, seed):
        logs = self.logs / f"suite-{seed}"
        shutil.rmtree(logs, ignore_errors=True)
        logs.mkdir(parents=True)
        # The last run's times order this one's programs, longest first, as in the test command.
        times = self.build / "Testing" / "programs" / "times.json"
        if times.exists():
            shutil.copy(times, logs / "times.json")
        started = time.monotonic()
        status, output, repeat = self.run_runner(seed, self.options.jobs, self.selection(), logs)
        text = output.read_text(errors="replace")
        summary = next((line for line in text.splitlines() if re.match(r"^\d+ tests passed, ", line)), "")
        print(f"suite, seed {seed}: {summary or f'ended with status {status}'} ({elapsed(started)})", flush=True)
        found = failed_in(text)
        for name, why in found:
            self.failures.append((f"{name} (suite, seed {seed})", why, repeat, output))
        if status != 0 and not found:
            self.failures.append((f"the suite run with seed {seed}", f"the runner ended with status {status}",
                                  repeat, output))
        if status == 0 and not found:
            shutil.rmtree(logs, ignore_errors=True)

    # Plain ctest under a long TMPDIR.

    def ctest_names(self, label=None):
        """The tests ctest lists (with the label, if given) that the selection picks."""
        names = []
        for test in self.runner.ctest_listing(self.build):
            program = Path(test.get("command", [""])[0]).name
            if self.options.program and program not in self.options.program:
                continue
            if self.options.tests_regex and not re.search(self.options.tests_regex, test["name"]):
                continue
            properties = {item["name"]: item["value"] for item in test.get("properties", [])}
            if label and label not in self.runner.listed(properties.get("LABELS", [])):
                continue
            names.append(test["name"])
        return names

    def ctest(self):
        command = ["ctest"]
        if self.build == SOURCE / "build" / "dev":
            command += ["--preset", "dev"]
        else:  # what the dev test preset gives
            command += ["--test-dir", str(self.build), "--output-on-failure", "--timeout", "600", "--no-tests=error"]
        command += ["-j", str(self.options.jobs)]
        if self.options.program or self.options.tests_regex:
            names = self.ctest_names()
            if not names:
                print("plain ctest: no test picked", flush=True)
                return
            command += ["-R", "^(" + "|".join(cmake_escaped(name) for name in names) + ")$"]
        length = self.options.tmpdir_length
        parent = tempfile.mkdtemp(prefix="flake-hunt-")
        tmpdir = Path(parent) / ("t" * max(1, length - len(parent) - 1))
        tmpdir.mkdir(mode=0o700)
        print(f"plain ctest, TMPDIR of {len(str(tmpdir))} characters: {tmpdir}", flush=True)
        output = self.logs / "ctest-output.txt"
        # Plain ctest: no runner's seed, the commit's.
        environment = {name: value for name, value in os.environ.items() if name != SEED_VARIABLE}
        environment["TMPDIR"] = str(tmpdir)
        started = time.monotonic()
        try:
            status = self.children.run(pinned(self.options.cores, command), output, cwd=SOURCE, env=environment)
            # A run leaves nothing in its TMPDIR.
            left = sorted(entry.name for entry in tmpdir.iterdir())
        except BaseException:
            # Interrupted: ctest ends before its TMPDIR goes, or its tests would write into it anew.
            self.children.stop()
            raise
        finally:
            self.runner.remove_tree(parent)
        text = output.read_text(errors="replace")
        summary = next((line for line in text.splitlines() if "tests passed" in line), f"status {status}")
        print(f"  {summary.strip()} ({elapsed(started)})", flush=True)
        listed = False
        found = []
        for line in text.splitlines():
            if line.startswith("The following tests FAILED:"):
                listed = True
            elif listed:
                failed = re.match(r"^\s*\d+ - (.+) \((.+)\)$", line)
                if failed:
                    found.append(failed.groups())
        for name, why in found:
            repeat = self.repeat(["ctest", "--preset", "dev", "-R", f"^{cmake_escaped(name)}$"],
                                 {"TMPDIR": f"<a folder of {length} characters>"})
            self.failures.append((f"{name} (plain ctest, TMPDIR of {length} characters)", why, repeat, output))
        if status != 0 and not found:
            self.failures.append(("plain ctest", f"ctest ended with status {status}", "", output))
        if left:
            self.failures.append(("plain ctest", f"left in its TMPDIR: {', '.join(left[:20])}", "", output))
        if status == 0 and not found and not left:
            output.unlink()

    # Each randomised test alone, many times.

    def alone(self, first_seed):
        tests = self.ctest_names("randomised")
        if not tests:
            print("no randomised test among those picked", flush=True)
            return
        runs = [(test, seed_after(first_seed, index)) for test in tests for index in range(self.options.alone)]
        print(f"{len(tests)} randomised tests, {self.options.alone} times each alone, "
              f"{self.options.alone_jobs} at a time: {', '.join(tests)}", flush=True)
        started = time.monotonic()
        counts = {test: [0, 0] for test in tests}  # passed, failed
        pool = concurrent.futures.ThreadPoolExecutor(self.options.alone_jobs)
        try:
            for test, seed, failure in pool.map(lambda run: self.alone_run(*run), runs):
                counts[test][1 if failure else 0] += 1
                if failure:
                    self.failures.append(failure)
        except BaseException:  # interrupted: the runs under way end, the rest never start
            self.children.stop()
            pool.shutdown(cancel_futures=True)
            raise
        pool.shutdown()
        for test, (passed, failed) in counts.items():
            print(f"  {test}: {passed} passed, {failed} failed", flush=True)
        print(f"  ({elapsed(started)})", flush=True)

    def alone_run(self, test, seed):
        logs = self.logs / f"alone-{re.sub(r'[^A-Za-z0-9_.-]+', '_', test)}-{seed}"
        shutil.rmtree(logs, ignore_errors=True)
        logs.mkdir(parents=True)
        status, output, repeat = self.run_runner(seed, 1, ["-R", "^" + re.escape(test) + "$"], logs)
        if status == 0:
            shutil.rmtree(logs, ignore_errors=True)
            return test, seed, None
        found = failed_in(output.read_text(errors="replace"))
        why = found[0][1] if found else f"the runner ended with status {status}"
        return test, seed, (f"{test} (alone, seed {seed})", why, repeat, output)

    def report(self):
        print()
        if not self.failures:
            print("flake hunt: no failure")
            return 0
        print(f"flake hunt: {len(self.failures)} failure{'s' if len(self.failures) > 1 else ''}")
        for what, why, repeat, log in self.failures:
            print(f"  {what}: {why}")
            if repeat:
                print(f"    repeat: {repeat}")
            print(f"    log: {log}")
        return 1


def failed_in(text):
    """(test, why) of each failure a runner's summary lists."""
    return [line[len("  failed: "):].partition(": ")[::2] for line in text.splitlines() if line.startswith("  failed: ")]


def cmake_escaped(name):
    """A test's name as a literal in ctest's regular expressions (a backslash makes the next
    character plain)."""
    return re.sub(r"([\^$.\[\]*+?()|\\])", r"\\\1", name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--cores", default="", help="taskset's list of cores, e.g. 0,1 (default: all)")
    parser.add_argument("--busy", type=int, help="busy loops beside the runs (default: one per core)")
    parser.add_argument("-j", "--jobs", type=int, help="test processes at a time (default: two per core)")
    parser.add_argument("--seed", type=int, help="the first seed (default: the commit's)")
    parser.add_argument("--suites", type=int, default=1, help="whole-suite runs through the runner")
    parser.add_argument("--ctest", action="store_true", help="plain ctest too, under a long TMPDIR")
    parser.add_argument("--tmpdir-length", type=int, default=60, help="the length of plain ctest's TMPDIR")
    parser.add_argument("--alone", type=int, default=0, help="runs of each randomised test alone")
    parser.add_argument("--alone-jobs", type=int, help="alone runs at a time (default: one per core)")
    parser.add_argument("--program", action="append", default=[])
    parser.add_argument("-R", "--tests-regex", default="")
    options = parser.parse_args()
    if not os.environ.get("DISPLAY") and not os.environ.get("FLAKE_HUNT_DISPLAYED"):
        # The web-view tests need a display, as under the test command.
        os.environ["FLAKE_HUNT_DISPLAYED"] = "1"
        os.execvp(DISPLAY[0], DISPLAY + [sys.executable, str(Path(__file__).resolve()), *sys.argv[1:]])
    cores = len(os.sched_getaffinity(0)) if not options.cores else len(
        {core for part in options.cores.split(",") for core in expand(part)})
    options.busy = cores if options.busy is None else options.busy
    options.jobs = options.jobs or 2 * cores
    options.alone_jobs = options.alone_jobs or cores
    os.environ.setdefault("QTWEBENGINE_DISABLE_SANDBOX", "1")

    hunt = Hunt(options)
    first = options.seed if options.seed is not None else hunt.runner.seed_from_commit()[0]
    print(f"flake hunt on {'cores ' + options.cores if options.cores else 'every core'} with {options.busy} busy "
          f"loop{'s' if options.busy != 1 else ''}: {options.suites} suite run{'s' if options.suites != 1 else ''} "
          f"from seed {first}" + (f", plain ctest (TMPDIR of {options.tmpdir_length} characters)" if options.ctest
                                  else "") + (f", each randomised test {options.alone} times alone" if options.alone
                                              else ""), flush=True)
    started = time.monotonic()

    def stop(number, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)
    loops = []
    try:
        loops = busy_loops(options.busy, options.cores)
        for index in range(options.suites):
            hunt.suite(seed_after(first, index))
        if options.ctest:
            hunt.ctest()
        if options.alone:
            hunt.alone(seed_after(first, options.suites))
    except (KeyboardInterrupt, Stopped):
        print("flake hunt: interrupted; what it found so far:", file=sys.stderr)
        hunt.children.stop()
        hunt.report()
        return 130
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    print(f"({elapsed(started)} in all)")
    return hunt.report()


def expand(part):
    low, _, high = part.partition("-")
    return range(int(low), int(high or low) + 1)


if __name__ == "__main__":
    sys.exit(main())
