#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs every test ctest knows of a build tree, one process per test program instead of one per test.

Starting a test program costs more than most of its tests (the dynamic loader alone relocates Qt,
the web engine and the shared core), and on a small machine that start-up is most of the suite's
time. So the tests ctest would run one by one are grouped by program, environment and working
folder (a program registered again under another time zone is another group), and each group runs
as one process, its tests in a shuffled order. The app is one long-lived process, so what goes
wrong only after other code ran in the same process is a fault, and the verdict is strict about it:

- a process that crashes, ends abnormally, or hangs fails the run, naming the test that was running;
- a test that runs past its own ctest TIMEOUT fails the run, even inside its group;
- a test that fails fails the run. It is also run alone to say whether it fails alone or only
  beside the others; one that passes alone is an order fault unless its group, run again once in
  the same order, passes: then it is listed as a one-off (it does not fail the run, but is never
  silent);
- the tests a crash or hang kept from running run on in a fresh process.

The order comes from a seed derived from the source commit, so one commit's run is repeatable and
each commit tries another order; the seed is printed with the command that repeats it.

  scripts/run-tests.py <build folder> [-j N] [-R <regex>] [--program <name>]... [--seed N | --no-shuffle]
                       [--isolated] [--strict] [--environment NAME=VALUE]... [--web-environment NAME=VALUE]...
                       [--group-limit <seconds>] [--limit-scale <factor>]

--isolated runs every test in a process of its own, as ctest does. --strict (the sanitizer run)
makes every failure in a group's process a failure, with no one-off re-run. --environment adds to
every test's environment, --web-environment to that of the tests labelled "web" (those with a web
view). Without a session bus the runner starts a private one for the run (dbus-run-session): libdbus
would otherwise autolaunch one by forking a test process. Logs go to <build folder>/Testing/programs/,
with each group's time, so that the next run starts the longest groups first.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

# Bound of one group as one process: only a hang reaches it (the longest program takes a few
# minutes on two cores).
GROUP_LIMIT = 1800
DEFAULT_TEST_LIMIT = 600  # the dev test preset's limit for a test without its own
LOG_TAIL_LINES = 60
SOURCE = Path(__file__).resolve().parent.parent

# GoogleTest's lines: "[ RUN      ] Name" starts a test; its result is "[       OK ] Name (3 ms)",
# "[  SKIPPED ] Name (0 ms)" or "[  FAILED  ] Name (3 ms)", where a parameterised or typed test adds
# ", where GetParam() = …" or ", where TypeParam = …" after its name. The result is read only for
# the test that is running, so the closing summary's lists never count twice.
RUN_LINE = re.compile(r"^\[ RUN      \] (\S+)\s*$")
RESULT_LINE = re.compile(r"^\[ +(OK|SKIPPED|FAILED) +\] (\S+?)(?:,| \(|\s*$)")


@dataclass
class Test:
    name: str  # as ctest names it
    command: list
    environment: list
    folder: str
    limit: float
    cost: float
    web: bool
    filter: str = ""  # the GoogleTest name, for tests of a GoogleTest program


@dataclass
class Group:
    program: str
    arguments: list
    environment: list
    folder: str
    web: bool
    alone: bool  # one test run as ctest runs it, in a process of its own
    tests: list = field(default_factory=list)
    label: str = ""
    estimate: float = 0.0


@dataclass
class ProcessRun:
    """What one process of a group did."""
    status: int | None  # None: stopped by the runner
    results: dict  # GoogleTest name -> "OK" | "SKIPPED" | "FAILED"
    running: str | None  # the test that had started and not finished when the process ended
    stopped: str = ""  # why the runner stopped it


@dataclass
class Outcome:
    passed: list = field(default_factory=list)
    skipped: list = field(default_factory=list)
    failures: list = field(default_factory=list)  # (name, why)
    one_offs: list = field(default_factory=list)  # (name, why)
    notes: list = field(default_factory=list)  # lines for the output, with log tails
    seconds: float = 0.0


def property_of(test, name, default=None):
    for item in test.get("properties", []):
        if item["name"] == name:
            return item["value"]
    return default


def read_tests(build, pattern, programs, limit_scale):
    listing = subprocess.run(["ctest", "--test-dir", str(build), "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    tests, disabled = [], []
    for entry in json.loads(listing)["tests"]:
        if pattern and not re.search(pattern, entry["name"]):
            continue
        if programs and Path(entry.get("command", [""])[0]).name not in programs:
            continue
        if property_of(entry, "DISABLED", False):
            disabled.append(entry["name"])
            continue
        environment = property_of(entry, "ENVIRONMENT", [])
        if isinstance(environment, str):
            environment = [environment]
        labels = property_of(entry, "LABELS", [])
        test = Test(name=entry["name"], command=entry["command"], environment=environment,
                    folder=property_of(entry, "WORKING_DIRECTORY", str(build)),
                    limit=float(property_of(entry, "TIMEOUT", DEFAULT_TEST_LIMIT)) * limit_scale,
                    cost=float(property_of(entry, "COST", 0)), web="web" in labels)
        filters = [argument for argument in test.command if argument.startswith("--gtest_filter=")]
        if len(filters) == 1:
            test.filter = filters[0].split("=", 1)[1]
        tests.append(test)
    return tests, disabled


def group_tests(tests, isolated):
    groups = {}
    for test in tests:
        arguments = [a for a in test.command[1:] if not a.startswith("--gtest_filter=")]
        alone = not test.filter or isolated
        if alone:
            key = test.name
        else:
            key = "\0".join([test.command[0], *arguments, *test.environment, test.folder])
        group = groups.setdefault(key, Group(program=test.command[0], arguments=arguments,
                                             environment=test.environment, folder=test.folder,
                                             web=test.web, alone=alone))
        group.tests.append(test)
    return list(groups.values())


def group_label(group):
    """The program's name with what ctest adds to its tests' names (such as a time zone), or the
    test's own name where it runs alone."""
    first = group.tests[0]
    if group.alone:
        return first.name
    suffix = first.name[len(first.filter):] if first.name.startswith(first.filter) else ""
    return Path(group.program).name + suffix


def assignments(items):
    """NAME=VALUE items (ctest's ENVIRONMENT, --environment) as a dict."""
    return {name: value for name, _, value in (item.partition("=") for item in items)}


def stem_of(text):
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", text)


def seed_from_commit():
    try:
        commit = subprocess.run(["git", "-C", str(SOURCE), "rev-parse", "HEAD"], check=True,
                                capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return 1, "no commit"
    # GoogleTest takes seeds from 1 to 99999 (0 would mean "from the clock").
    return int(commit[:12], 16) % 99999 + 1, f"commit {commit[:10]}"


def signal_name(status):
    try:
        return signal.Signals(-status).name
    except ValueError:
        return f"signal {-status}"


def tail(log, lines=LOG_TAIL_LINES):
    text = Path(log).read_text(errors="replace").splitlines()
    shown = text[-lines:]
    return "\n".join(("    " + line) for line in shown)


class Runner:
    def __init__(self, options, logs):
        self.options = options
        self.logs = logs
        self.environment = dict(os.environ) | assignments(options.environment)
        self.web_environment = assignments(options.web_environment)

    def environment_for(self, item):
        """The environment of a group or test: the run's, the web one's if it has a web view, its own."""
        env = dict(self.environment)
        if item.web:
            env.update(self.web_environment)
        env.update(assignments(item.environment))
        return env

    def shuffle_arguments(self):
        if self.options.no_shuffle:
            return []
        return ["--gtest_shuffle", f"--gtest_random_seed={self.options.seed}"]

    def run_process(self, command, env, folder, log, limits, group_limit, test_limit=DEFAULT_TEST_LIMIT):
        """Runs a test program, following its GoogleTest lines as they come: a test past its own
        limit (limits: GoogleTest name -> seconds; test_limit for a test not named there) or the
        whole process past group_limit is stopped."""
        results, state = {}, {"running": None, "since": 0.0}
        lock = threading.Lock()
        started = time.monotonic()
        with open(log, "w") as output:
            process = subprocess.Popen(command, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                       start_new_session=True)

            def follow():
                for raw in process.stdout:
                    line = raw.decode(errors="replace")
                    try:
                        output.write(line)
                        output.flush()
                    except ValueError:  # the log was closed: a process outside the group kept the pipe
                        return
                    line = line.rstrip("\n")
                    with lock:
                        run = RUN_LINE.match(line)
                        if run:
                            state["running"], state["since"] = run.group(1), time.monotonic()
                            continue
                        result = RESULT_LINE.match(line)
                        if result and result.group(2) == state["running"]:
                            results[state["running"]] = result.group(1)
                            state["running"] = None

            reader = threading.Thread(target=follow, daemon=True)
            reader.start()
            stopped = ""
            while process.poll() is None:
                time.sleep(0.2)
                now = time.monotonic()
                with lock:
                    running, since = state["running"], state["since"]
                limit = limits.get(running, test_limit)
                if running is not None and now - since > limit:
                    stopped = f"{running} ran past its limit of {limit:.0f} s"
                elif now - started > group_limit:
                    stopped = (f"the process had not finished after {group_limit:.0f} s"
                               + (f"; {running} was running" if running else ""))
                if stopped:
                    break
            # A stopped process goes, and with it what the program started and left behind (a
            # server, a bus).
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
            status = None if stopped else process.returncode
            reader.join(timeout=10)
            with lock:
                running = state["running"]
            if stopped:
                output.write(f"\n*** stopped by the test runner: {stopped}\n")
        return ProcessRun(status=status, results=dict(results), running=running, stopped=stopped)

    def run_alone(self, test, log=None):
        """Runs one test as ctest would: its own command, environment and limit. Returns its
        verdict, why it failed, and its log (by default <test>.alone.log)."""
        log = log or self.logs / f"{stem_of(test.name)}.alone.log"
        env = self.environment_for(test)
        # Whatever GoogleTest test it runs is part of this one and has its limit.
        run = self.run_process(test.command, env, test.folder, log, {}, test.limit, test_limit=test.limit)
        return (*self.verdict_alone(test, run), log)

    @staticmethod
    def verdict_alone(test, run):
        """The verdict on a test from its own process, and why it failed."""
        if run.status is None:
            return "failed", f"stopped: {run.stopped}"
        if run.status < 0:
            return "failed", f"crashed ({signal_name(run.status)})"
        if run.status != 0:
            return "failed", f"exit status {run.status}"
        if test.filter:
            kind = run.results.get(test.filter)
            if kind == "SKIPPED":
                return "skipped", ""
            if kind != "OK":
                return "failed", "the process ended well but the test printed no result"
        return "passed", ""

    def run_group_process(self, group, tests, log):
        command = [group.program, "--gtest_filter=" + ":".join(t.filter for t in tests),
                   *self.shuffle_arguments(), *group.arguments]
        env = self.environment_for(group)
        limits = {t.filter: t.limit for t in tests}
        return self.run_process(command, env, group.folder, log, limits, self.options.group_limit)

    def abnormal_end(self, run, tests):
        """Why a group's process ended in a way that fails the run by itself, or ""."""
        if run.status is None:
            return f"stopped by the runner: {run.stopped}"
        if run.status < 0:
            return (f"crashed ({signal_name(run.status)})"
                    + (f" while running {run.running}" if run.running else " outside any test"))
        unfinished = [t.filter for t in tests if t.filter not in run.results]
        failed = [name for name, kind in run.results.items() if kind == "FAILED"]
        if run.status not in (0, 1) or (run.status == 1 and not failed):
            where = f"while running {run.running}" if run.running else (
                "before all its tests ran" if unfinished else "after its tests")
            return f"ended with status {run.status} {where}"
        if unfinished:
            return (f"ended with status {run.status} before {len(unfinished)} of its tests ran"
                    + (f" ({run.running} had started)" if run.running else ""))
        return ""

    def run_group(self, group):
        outcome = Outcome()
        started = time.monotonic()
        if group.alone:
            test = group.tests[0]
            self.record_alone(outcome, test, *self.run_alone(test, self.logs / f"{stem_of(group.label)}.log"))
        else:
            self.run_as_one_process(group, outcome)
        outcome.seconds = time.monotonic() - started
        return group, outcome

    def run_as_one_process(self, group, outcome):
        stem = stem_of(group.label)
        by_filter = {t.filter: t for t in group.tests}
        results = {}  # GoogleTest name -> its result in the group's processes
        logs = {}  # GoogleTest name -> the log of the process that gave its result
        remaining, attempt = list(group.tests), 0
        while remaining:
            attempt += 1
            log = self.logs / (f"{stem}.log" if attempt == 1 else f"{stem}.part{attempt}.log")
            run = self.run_group_process(group, remaining, log)
            results.update(run.results)
            logs.update(dict.fromkeys(run.results, log))
            why = self.abnormal_end(run, remaining)
            if why:
                outcome.failures.append((group.label, f"the process {why}"))
                outcome.notes.append(f"the process {why} (log: {log}); its last lines:\n{tail(log)}")
            # The test that was running when the process ended has no result, so the process ended
            # abnormally (`why` says how).
            culprit = by_filter.get(run.running)
            if culprit:
                results[culprit.filter] = "STOPPED"
                ended = "was stopped" if run.status is None else "ended"
                outcome.failures.append((culprit.name, f"it was running when its program's process {ended}"))
                verdict, alone_why, alone_log = self.run_alone(culprit)
                outcome.notes.append(f"{culprit.name} run alone: {verdict}"
                                     + (f" ({alone_why}; log: {alone_log})" if alone_why else ""))
            left = [t for t in remaining if t.filter not in results]
            if len(left) == len(remaining):
                # The process ends before any test does (at start-up): each test runs alone.
                for test in left:
                    self.record_alone(outcome, test, *self.run_alone(test))
                    results[test.filter] = "ALONE"
                left = []
            remaining = left

        failed_in_group = []
        for test in group.tests:
            kind = results.get(test.filter)
            if kind == "OK":
                outcome.passed.append(test.name)
            elif kind == "SKIPPED":
                outcome.skipped.append(test.name)
            elif kind == "FAILED":
                failed_in_group.append(test)
        passed_alone = []
        for test in failed_in_group:
            verdict, why, alone_log = self.run_alone(test)
            if verdict == "failed":
                outcome.failures.append((test.name, "failed in its program's process and alone"
                                         + (f" ({why})" if why else "")))
                outcome.notes.append(f"{test.name} alone (log: {alone_log}):\n{tail(alone_log, 200)}")
            else:
                passed_alone.append(test)
                outcome.notes.append(f"{test.name} failed in its program's process (log: {logs[test.filter]}) "
                                     "and passed alone")
                alone_log.unlink()
        if not passed_alone:
            return
        if self.options.strict:
            for test in passed_alone:
                outcome.failures.append((test.name, "failed in its program's process, passed alone"))
            return
        # Fails beside the others, passes alone: the same order once more tells an order fault (it
        # shares state with another test, or the code does) from a one-off.
        log = self.logs / f"{stem}.again.log"
        run = self.run_group_process(group, group.tests, log)
        why = self.abnormal_end(run, group.tests)
        if why:
            outcome.failures.append((group.label, f"the process, run again, {why}"))
            outcome.notes.append(f"run again, the process {why} (log: {log}):\n{tail(log)}")
        for test in passed_alone:
            if run.results.get(test.filter) == "OK":
                outcome.one_offs.append((test.name, "failed once beside the others; passed alone and "
                                         "when its program ran again in the same order"))
            else:
                outcome.failures.append((test.name, "order fault: failed beside the others in this order "
                                         "twice, passes alone"))

    def record_alone(self, outcome, test, verdict, why, log):
        if verdict == "passed":
            outcome.passed.append(test.name)
        elif verdict == "skipped":
            outcome.skipped.append(test.name)
        else:
            outcome.failures.append((test.name, why))
            outcome.notes.append(f"{test.name}: {why} (log: {log}):\n{tail(log, 200)}")


def repeat_command(options):
    """The command that runs the same tests the same way in the same order (the seed orders the
    tests of each process, so the tests chosen must be the same too)."""
    arguments = ["scripts/run-tests.py", options.build]
    if options.tests_regex:
        arguments += ["-R", options.tests_regex]
    for program in options.program:
        arguments += ["--program", program]
    arguments += ["--seed", str(options.seed)]
    for flag in ("isolated", "strict"):
        if getattr(options, flag):
            arguments.append("--" + flag)
    for item in options.environment:
        arguments += ["--environment", item]
    for item in options.web_environment:
        arguments += ["--web-environment", item]
    if options.group_limit != GROUP_LIMIT:
        arguments += ["--group-limit", f"{options.group_limit:g}"]
    if options.limit_scale != 1.0:
        arguments += ["--limit-scale", f"{options.limit_scale:g}"]
    return shlex.join(arguments)


def with_session_bus():
    """Runs this script again under a private session bus when it has none (see the docstring)."""
    if os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        return
    if not shutil.which("dbus-run-session"):
        sys.exit("run-tests.py: no session bus and no dbus-run-session to start one (Debian package dbus)")
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("-R", "--tests-regex", default="")
    parser.add_argument("--program", action="append", default=[],
                        help="only the tests of this test program (its file name); may be repeated")
    parser.add_argument("--seed", type=int, help="the shuffle's seed (1-99999); default: from the commit")
    parser.add_argument("--no-shuffle", action="store_true", help="the programs' own order")
    parser.add_argument("--isolated", action="store_true", help="every test in a process of its own")
    parser.add_argument("--strict", action="store_true",
                        help="a failure in a program's process is a failure, passes alone or not")
    parser.add_argument("--environment", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--web-environment", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--group-limit", type=float, default=GROUP_LIMIT)
    parser.add_argument("--limit-scale", type=float, default=1.0,
                        help="multiplies each test's own time limit (a sanitizer build runs slower)")
    options = parser.parse_args()
    with_session_bus()

    origin = "given"
    if options.seed is None:
        options.seed, origin = seed_from_commit()
    build = Path(options.build).resolve()
    logs = build / "Testing" / "programs"
    logs.mkdir(parents=True, exist_ok=True)
    times_file = logs / "times.json"
    try:
        known_times = json.loads(times_file.read_text())
    except (OSError, ValueError):
        known_times = {}

    tests, disabled = read_tests(build, options.tests_regex, set(options.program), options.limit_scale)
    if not tests:
        print("No tests were found", file=sys.stderr)
        return 1
    groups = group_tests(tests, options.isolated)
    # Labels name logs and timings: two groups never share one.
    seen = {}
    for group in groups:
        label = group_label(group)
        seen[label] = seen.get(label, 0) + 1
        group.label = label if seen[label] == 1 else f"{label} #{seen[label]}"
        # Longest first: the time of the last run, or else the tests' own cost hints and count.
        group.estimate = known_times.get(group.label, sum(1 + t.cost for t in group.tests))
    groups.sort(key=lambda g: g.estimate, reverse=True)
    order = "in the programs' own order" if options.no_shuffle else (
        f"shuffled with seed {options.seed} ({origin})")
    print(f"{len(tests)} tests in {len(groups)} processes, {options.jobs} at a time, {order}", flush=True)

    runner = Runner(options, logs)
    started = time.monotonic()
    totals = Outcome()
    done = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for future in concurrent.futures.as_completed(pool.submit(runner.run_group, g) for g in groups):
            group, outcome = future.result()
            done += 1
            known_times[group.label] = round(outcome.seconds, 1)
            for name in ("passed", "skipped", "failures", "one_offs"):
                getattr(totals, name).extend(getattr(outcome, name))
            verdict = "FAILED" if outcome.failures else "passed"
            counts = f"{len(outcome.passed)} passed" + (
                f", {len(outcome.skipped)} skipped" if outcome.skipped else "") + (
                f", {len(outcome.failures)} failures" if outcome.failures else "") + (
                f", {len(outcome.one_offs)} one-off" if outcome.one_offs else "")
            print(f"[{done:>2}/{len(groups)}] {group.label}: {verdict}, {counts} ({outcome.seconds:.1f} s)",
                  flush=True)
            for name, why in outcome.failures:
                print(f"        FAILED {name}: {why}", flush=True)
            for name, why in outcome.one_offs:
                print(f"        one-off {name}: {why}", flush=True)
            for note in outcome.notes:
                print("        " + note, flush=True)
    times_file.write_text(json.dumps(known_times, indent=1, sort_keys=True))

    minutes, seconds = divmod(int(time.monotonic() - started), 60)
    print(f"\n{len(totals.passed)} tests passed, {len(totals.failures)} failures, {len(totals.skipped)} skipped, "
          f"{len(disabled)} disabled, {len(totals.one_offs)} one-off, in {minutes} min {seconds:02d} s")
    for name, why in totals.failures:
        print(f"  failed: {name}: {why}")
    for name, why in totals.one_offs:
        print(f"  one-off (passed alone and on a re-run in the same order): {name}")
    if not options.no_shuffle:
        print(f"Order: seed {options.seed} ({origin}); the same order again: {repeat_command(options)}")
    return 1 if totals.failures else 0


if __name__ == "__main__":
    sys.exit(main())
