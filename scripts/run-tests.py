#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs every test ctest knows of a build tree, one process per test program instead of one per test.

Starting a test program costs more than most of its tests (the dynamic loader alone relocates Qt,
the web engine and the shared core), and on a small machine that start-up is most of the suite's
time. So the tests ctest would run one by one are grouped by program, environment and working
folder (a program registered again under another time zone is another group), and each group runs
as one process. The verdict stays ctest's: every test of a group that did not pass in the group
(failed, or never ran because the process crashed or hung) runs again alone, exactly as ctest
would run it, and only a test that fails alone fails the run. A test that failed in the group but
passes alone is named, as it shares something with another test that it should not.

  scripts/run-tests.py <build folder> [-j N] [-R <regex>] [--group-limit <seconds>]

Logs go to <build folder>/Testing/programs/. Each group's time is kept there too, so that the next
run starts the longest groups first.
"""

import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

# Bound of one group as one process: only a hang reaches it (the longest program takes a few
# minutes on two cores). Its unfinished tests then run alone under their own ctest limits.
GROUP_LIMIT = 1800
DEFAULT_TEST_LIMIT = 600  # the dev test preset's limit for a test without its own

RESULT_LINE = re.compile(r"^\[ +(OK|SKIPPED|FAILED) +\] (\S+) \(\d+ ms\)", re.MULTILINE)


@dataclass
class Test:
    name: str  # as ctest names it
    command: list
    environment: list
    folder: str
    limit: float
    cost: float
    filter: str = ""  # the GoogleTest name, for tests of a GoogleTest program


@dataclass
class Group:
    key: str
    program: str
    arguments: list
    environment: list
    folder: str
    tests: list = field(default_factory=list)
    estimate: float = 0.0


@dataclass
class Outcome:
    passed: list = field(default_factory=list)
    skipped: list = field(default_factory=list)
    failed: list = field(default_factory=list)  # failed alone too
    failed_in_group: list = field(default_factory=list)
    passed_alone: list = field(default_factory=list)  # of those that failed in the group
    seconds: float = 0.0
    note: str = ""


def property_of(test, name, default=None):
    for item in test.get("properties", []):
        if item["name"] == name:
            return item["value"]
    return default


def read_tests(build, pattern):
    listing = subprocess.run(["ctest", "--test-dir", str(build), "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    tests, disabled = [], []
    for entry in json.loads(listing)["tests"]:
        if pattern and not re.search(pattern, entry["name"]):
            continue
        if property_of(entry, "DISABLED", False):
            disabled.append(entry["name"])
            continue
        environment = property_of(entry, "ENVIRONMENT", [])
        if isinstance(environment, str):
            environment = [environment]
        test = Test(name=entry["name"], command=entry["command"], environment=environment,
                    folder=property_of(entry, "WORKING_DIRECTORY", str(build)),
                    limit=float(property_of(entry, "TIMEOUT", DEFAULT_TEST_LIMIT)),
                    cost=float(property_of(entry, "COST", 0)))
        filters = [argument for argument in test.command if argument.startswith("--gtest_filter=")]
        if len(filters) == 1:
            test.filter = filters[0].split("=", 1)[1]
        tests.append(test)
    return tests, disabled


def group_tests(tests):
    groups = {}
    for test in tests:
        if not test.filter:  # not a GoogleTest case: runs as it is, alone
            key = test.name
            arguments = test.command[1:]
        else:
            arguments = [a for a in test.command[1:] if not a.startswith("--gtest_filter=")]
            key = "\0".join([test.command[0], *arguments, *test.environment, test.folder])
        group = groups.setdefault(key, Group(key=key, program=test.command[0], arguments=arguments,
                                             environment=test.environment, folder=test.folder))
        group.tests.append(test)
    return list(groups.values())


def group_label(group):
    """The program's name with what ctest adds to its tests' names (such as a time zone)."""
    first = group.tests[0]
    if not first.filter:
        return first.name
    suffix = first.name[len(first.filter):] if first.name.startswith(first.filter) else ""
    return Path(group.program).name + suffix


def run(command, environment, folder, limit, log):
    env = dict(os.environ)
    for item in environment:
        name, _, value = item.partition("=")
        env[name] = value
    started = time.monotonic()
    with open(log, "w") as output:
        try:
            process = subprocess.Popen(command, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                       stdout=output, stderr=subprocess.STDOUT,
                                       start_new_session=True)
            status = process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, 9)
            process.wait()
            output.write(f"\n*** ended after {limit:.0f} s without finishing\n")
            status = None
    return status, time.monotonic() - started


def run_alone(test, log):
    status, _ = run(test.command, test.environment, test.folder, test.limit, log)
    text = Path(log).read_text(errors="replace")
    if status == 0 and test.filter and re.search(r"^\[  SKIPPED \] ", text, re.MULTILINE):
        return "skipped"
    return "passed" if status == 0 else "failed"


def run_group(group, label, logs, group_limit):
    stem = re.sub(r"[^A-Za-z0-9_.-]+", "_", label)
    log = logs / f"{stem}.log"
    outcome = Outcome()
    started = time.monotonic()
    if group.tests[0].filter:
        command = [group.program, "--gtest_filter=" + ":".join(t.filter for t in group.tests),
                   *group.arguments]
        limit = group_limit
        status, _ = run(command, group.environment, group.folder, limit, log)
        text = Path(log).read_text(errors="replace")
        results = {name: kind for kind, name in RESULT_LINE.findall(text)}
        again = []
        for test in group.tests:
            kind = results.get(test.filter)
            if kind == "OK":
                outcome.passed.append(test.name)
            elif kind == "SKIPPED":
                outcome.skipped.append(test.name)
            else:
                again.append(test)
                if kind == "FAILED":
                    outcome.failed_in_group.append(test.name)
        if status != 0 and not again:
            # Every test passed but the process did not end well (a crash on the way out): each
            # test alone decides, as under ctest.
            outcome.note = f"the program ended with status {status} after its tests; each test runs alone"
            again, outcome.passed, outcome.skipped = list(group.tests), [], []
        elif status is None:
            outcome.note = f"the program did not finish within {limit:.0f} s"
    else:
        again = list(group.tests)
    for test in again:
        alone_log = logs / (re.sub(r"[^A-Za-z0-9_.-]+", "_", test.name) + ".alone.log")
        verdict = run_alone(test, alone_log)
        if verdict == "failed":
            outcome.failed.append(test.name)
            continue
        (outcome.skipped if verdict == "skipped" else outcome.passed).append(test.name)
        if test.name in outcome.failed_in_group:
            outcome.passed_alone.append(test.name)
        alone_log.unlink()
    outcome.seconds = time.monotonic() - started
    return label, log, outcome


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("-R", "--tests-regex", default="")
    parser.add_argument("--group-limit", type=float, default=GROUP_LIMIT)
    options = parser.parse_args()
    build = Path(options.build).resolve()
    logs = build / "Testing" / "programs"
    logs.mkdir(parents=True, exist_ok=True)
    times_file = logs / "times.json"
    try:
        known_times = json.loads(times_file.read_text())
    except (OSError, ValueError):
        known_times = {}

    tests, disabled = read_tests(build, options.tests_regex)
    if not tests:
        print("No tests were found", file=sys.stderr)
        return 1
    groups = group_tests(tests)
    # Labels name logs and timings: two groups never share one.
    labels, seen = {}, {}
    for group in groups:
        label = group_label(group)
        seen[label] = seen.get(label, 0) + 1
        labels[group.key] = label if seen[label] == 1 else f"{label} #{seen[label]}"
    # Longest first: the time of the last run, or else the tests' own cost hints and count.
    for group in groups:
        group.estimate = known_times.get(labels[group.key],
                                         sum(1 + t.cost for t in group.tests))
    groups.sort(key=lambda g: g.estimate, reverse=True)
    print(f"{len(tests)} tests in {len(groups)} processes, {options.jobs} at a time", flush=True)

    started = time.monotonic()
    lock = threading.Lock()
    totals = Outcome()
    done = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for future in concurrent.futures.as_completed(pool.submit(run_group, g, labels[g.key], logs, options.group_limit) for g in groups):
            label, log, outcome = future.result()
            with lock:
                done += 1
                known_times[label] = round(outcome.seconds, 1)
                for name in ("passed", "skipped", "failed", "passed_alone"):
                    getattr(totals, name).extend(getattr(outcome, name))
                verdict = "FAILED" if outcome.failed else "passed"
                counts = f"{len(outcome.passed)} passed" + (
                    f", {len(outcome.skipped)} skipped" if outcome.skipped else "") + (
                    f", {len(outcome.failed)} failed" if outcome.failed else "")
                print(f"[{done:>2}/{len(groups)}] {label}: {verdict}, {counts} ({outcome.seconds:.1f} s)",
                      flush=True)
                if outcome.note:
                    print(f"        {outcome.note} (log: {log})", flush=True)
                for name in outcome.passed_alone:
                    print(f"        failed beside the others, passed alone: {name} (log: {log})", flush=True)
                for name in outcome.failed:
                    alone = logs / (re.sub(r"[^A-Za-z0-9_.-]+", "_", name) + ".alone.log")
                    print(f"        failed alone: {name}\n" + "-" * 80, flush=True)
                    print(alone.read_text(errors="replace")[-20000:] + "\n" + "-" * 80, flush=True)
    times_file.write_text(json.dumps(known_times, indent=1, sort_keys=True))

    minutes, seconds = divmod(int(time.monotonic() - started), 60)
    print(f"\n{len(totals.passed)} tests passed, {len(totals.failed)} failed, {len(totals.skipped)} skipped, "
          f"{len(disabled)} disabled, in {minutes} min {seconds:02d} s")
    for name in totals.failed:
        print(f"  failed: {name}")
    return 1 if totals.failed else 0


if __name__ == "__main__":
    sys.exit(main())
