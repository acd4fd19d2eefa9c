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

- a process that crashes, ends abnormally, hangs, or leaves processes running when it ends fails
  the run, naming the test that was running or what was left (which is then ended: every process
  the runner ends is named);
- a test that signals the runner's supervisor of its process (its parent) fails the run, named
  with the signal and what sent it;
- a test that runs past its own ctest TIMEOUT fails the run, even inside its group;
- every failure a test prints, in any process the runner starts, fails the run. The runner also
  says why: it runs the test alone, and where it passes alone runs its group again in the same
  order, which tells an order fault (it fails again) from a test that failed once; a test that is a
  process of its own (a script) runs once more alone to tell the same. --lenient lets the last kind
  pass the run, listed as a one-off;
- the tests a crash or hang kept from running run on in a fresh process.

The summary names each skipped test with the reason it gave (or the ctest property that skipped
it), and each disabled test.

Each process gets fresh folders of its own, made for it and removed after it: its working folder,
TMPDIR, HOME and the XDG folders (config, data, cache, state, runtime), so that no process sees
what another left and a run again sees what the first saw. Tests name the files of the source or
build tree they need by path. The ctest properties that judge a test's process (WILL_FAIL,
PASS_REGULAR_EXPRESSION, FAIL_REGULAR_EXPRESSION, SKIP_RETURN_CODE, a SKIP_REGULAR_EXPRESSION other
than GoogleTest's) run that test in a process of its own, judged as ctest judges it; REQUIRED_FILES,
RESOURCE_LOCK, RUN_SERIAL, PROCESSORS and DISABLED are honoured as ctest honours them; a tree with
a property the runner does not know is refused, and so is one with a regular expression ctest cannot
compile or one in a syntax ctest's do not have (CMake matches them here, as in ctest).

The order comes from a seed derived from the source commit, so one commit's run is repeatable and
each commit tries another order; the seed is printed with the command that repeats it. The same
seed is the run's for the randomised tests: every process gets it in VEMPARISTO_TEST_SEED (a test
program run without the runner takes the commit's, which --print-seed tells it:
tests/support/RunSeed.h).

  scripts/run-tests.py <build folder> [-j N] [-R <regex>] [--program <name>]... [--seed N] [--no-shuffle]
                       [--isolated] [--lenient] [--environment NAME=VALUE]... [--web-environment NAME=VALUE]...
                       [--group-limit <seconds>] [--limit-scale <factor>]

Each process also has a session bus of its own, which its supervisor starts in the process's runtime
folder and ends with it (and the services the bus started, such as a keyring, with it), unless the
run's --environment or the test's ENVIRONMENT names DBUS_SESSION_BUS_ADDRESS (empty: no bus).
Started without a session bus, the runner starts one for the run: libdbus would otherwise
autolaunch one by forking whatever asks first. Programs start as ctest starts them, every signal at
its default action and none blocked, and GoogleTest's output as the runner reads it (the
environment's GTEST_ variables left out). SIGINT, SIGTERM or SIGHUP interrupt the run: every process
it started ends, with its bus and folders, and the run fails by that signal's status (another one
meanwhile kills what is still ending). A supervisor something stopped (SIGSTOP) is continued, and the
process fails the run. The run's folder is named by the runner's pid and start time: a runner that
goes without removing it (killed, or by a signal it does not take) ends its supervisors with it,
and the next run removes the folder.

--isolated runs every test in a process of its own, as ctest does. --environment adds to every
test's environment, --web-environment to that of the tests labelled "web" (those with a web view).
Logs go to <build folder>/Testing/programs/ (--logs names another folder, for runs side by side),
with each group's time, so that the next run starts the longest groups first.
"""

import ctypes
import json
import os
import re
import secrets
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

# Bound of the stretch in which no test of a group starts or ends: only a hang outside a test (at
# the program's start or end) reaches it. A group as a whole may take longer: the longest program
# took 30 minutes on two cores shared with six busy loops.
GROUP_LIMIT = 1800
DEFAULT_TEST_LIMIT = 600  # the dev test preset's limit for a test without its own
LOG_TAIL_LINES = 60
SOURCE = Path(__file__).resolve().parent.parent
# What a program's children may take to end on their own once it has ended (a web engine's helper
# processes see their parent go and leave); what is still there then was left behind.
LEFT_GRACE = 5.0
PR_SET_CHILD_SUBREAPER = 36

# GoogleTest's marks: "[ RUN      ] Name" starts a test; its result is "[       OK ] Name (3 ms)",
# "[  SKIPPED ] Name (0 ms)" or "[  FAILED  ] Name (3 ms)", where a parameterised or typed test adds
# ", where GetParam() = …" or ", where TypeParam = …" after its name. A mark is read wherever it is
# on a line (output with no newline may come before it); a result counts only for the test that is
# running, so the closing summary's lists never count twice.
MARK = re.compile(r"\[ RUN      \] (?P<run>\S+)|\[ +(?P<kind>OK|SKIPPED|FAILED) +\] (?P<name>\S+?)(?=,| \(|\s*$)")
# The SKIP_REGULAR_EXPRESSION gtest_discover_tests gives each test: GoogleTest's own SKIPPED result.
GOOGLETEST_SKIP = r"\[  SKIPPED \]"
# GoogleTest prints a skip as "file:line: Skipped" with the reason GTEST_SKIP() was given on the next line.
SKIP_MESSAGE = re.compile(r":\d+: Skipped$")
# What a supervisor prints into its process's output (a signal it was sent), so that the log shows
# where in the run it came.
SUPERVISOR_NOTE = "*** run-tests.py: "
TEST_OUTPUT_LINES = 400  # kept per running test, shown when it fails

# Properties of a test the runner honours. Those of the first set judge the test's process as a
# whole, so such a test runs in a process of its own.
PROCESS_VERDICT = {"WILL_FAIL", "PASS_REGULAR_EXPRESSION", "FAIL_REGULAR_EXPRESSION", "SKIP_RETURN_CODE",
                   "SKIP_REGULAR_EXPRESSION"}
HONOURED = PROCESS_VERDICT | {"ENVIRONMENT", "LABELS", "TIMEOUT", "COST", "DISABLED", "REQUIRED_FILES",
                              "RESOURCE_LOCK", "RUN_SERIAL", "PROCESSORS",
                              # replaced by a fresh folder of the process's own (REQUIRED_FILES are
                              # read from it, as ctest does)
                              "WORKING_DIRECTORY"}
# The folders a process may write, each made for it (the hermetic rule).
# This project's test programs keep to the folder this names instead of making one of their own
# inside them (tests/support/TestProgramFolders.h), which would lengthen every path in them.
PROGRAM_FOLDER = "VEMPARISTO_TEST_PROGRAM_FOLDER"
FRESH_FOLDERS = {"TMPDIR": "tmp", "HOME": "home", "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data",
                 "XDG_CACHE_HOME": "cache", "XDG_STATE_HOME": "state", "XDG_RUNTIME_DIR": "run"}
# GoogleTest's output as the runner reads it: the environment the run was started in may ask for
# another (GTEST_COLOR=yes wraps the marks in colour codes, GTEST_BRIEF=1 leaves out those of the
# tests that pass), and its other GTEST_ variables (shards, repeats, a flag file, listing instead of
# running) would change which tests a process runs. Those are left out, and these set last, over a
# test's own ENVIRONMENT too.
GOOGLETEST_OUTPUT = {"GTEST_COLOR": "no", "GTEST_BRIEF": "0", "GTEST_PRINT_TIME": "1"}
# The run's seed, for the tests that draw at random (tests/support/RunSeed.h): set for every process
# over what the runner was started with, so that a run's seed, and the command that repeats the
# run, repeats their draws too.
SEED_VARIABLE = "VEMPARISTO_TEST_SEED"


# The supervisor: started by the runner for each process (run-tests.py --supervise <report>
# <runner's pid> [--bus] -- <command>), it makes itself a child subreaper, so that whatever the
# program starts stays below it even in a session of its own or orphaned; when the program ends,
# what is still running after LEFT_GRACE was left behind: it is named in the report and ended.
# Every process it ends is named in the report, so none goes in silence. It takes the signals sent
# to it itself: the runner's SIGTERM (a hang, an interruption, or the runner gone) ends the program
# and everything below it at once; any other signal is something the program ran signalling its
# parent, named in the report, and the supervision goes on.

class Stop(Exception):
    pass


# Signals the supervisor does not take: those it cannot, SIGCHLD (waited for apart), those that
# do nothing by default, and those Python ignores (a broken output pipe is no one's signal).
NOT_TAKEN = {signal.SIGKILL, signal.SIGSTOP, signal.SIGCONT, signal.SIGCHLD, signal.SIGWINCH, signal.SIGURG,
             signal.SIGPIPE, signal.SIGXFSZ}
# The variable that marks the processes the process's own session bus started (their environment
# is the bus's, which the program never sees).
BUS_MARK = "RUN_TESTS_BUS"


PF_EXITING = 0x4  # a task's flag in /proc/<pid>/stat while it exits


def stat_fields(path):
    """The fields of /proc/<path>/stat after the command's name (from the state letter on); None
    when it is gone."""
    try:
        return Path(f"/proc/{path}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return None


def task_state(path):
    """(state letter, session, flags) of /proc/<path>/stat; None when it is gone."""
    fields = stat_fields(path)
    return None if fields is None else (fields[0], int(fields[3]), int(fields[6]))


def task_runs(path):
    state = task_state(path)
    return state is not None and state[0] not in ("Z", "X") and not state[2] & PF_EXITING


def running(pid):
    """Whether the process still runs (not a zombie, nor on its way out): a process whose first
    thread ended (a zombie as /proc shows it) runs on in its other threads."""
    if task_runs(pid):
        return True
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return False
    return any(task_runs(f"{pid}/task/{task}") for task in tasks if task != str(pid))


def children_of(pid):
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for task in tasks:
        try:
            found += [int(child) for child in Path(f"/proc/{pid}/task/{task}/children").read_text().split()]
        except OSError:
            pass
    return found


def descendants_of(pid):
    """The processes below pid that are still running, with their sessions. A walk down the tree
    misses a process whose parent ends meanwhile (it moves up to pid, the subreaper, after pid's
    children were read): pid's children are read again after the walk, and while new ones came the
    walk is done again, what each found kept."""
    found = {}
    for _ in range(20):
        before, stack = set(children_of(pid)), [pid]
        while stack:
            for child in children_of(stack.pop()):
                stack.append(child)
                state = task_state(child)
                if state is not None and running(child):
                    found[child] = state[1]
        if set(children_of(pid)) <= before:
            break
    return [(child, session) for child, session in found.items() if running(child)]


def command_line(pid):
    """The process's command line on one line (a process on its way into another program shows
    none for a moment)."""
    try:
        for attempt in range(5):
            words = [word for word in Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0") if word]
            if not words:  # a process whose first thread ended shows its command in the others'
                for task in os.listdir(f"/proc/{pid}/task"):
                    words = [word for word in Path(f"/proc/{pid}/task/{task}/cmdline").read_bytes().split(b"\0") if word]
                    if words:
                        break
            if words:
                break
            time.sleep(0.002)
        text = " ".join(" ".join(word.decode(errors="replace").split()) for word in words)
        if not text:
            text = "[" + Path(f"/proc/{pid}/comm").read_text().strip() + "]"
    except OSError:
        text = "(gone)"
    return text if len(text) <= 200 else text[:200] + "…"


def reap(program=None):
    """Reaps every child that has ended; the program's exit status once it has ended, else None."""
    status = None
    while True:
        try:
            pid, raw = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return status
        if pid == 0:
            return status
        if pid == program:
            status = os.waitstatus_to_exitcode(raw)


def settled(pid):
    """Whether every thread of the process has stopped or ended: what it runs is then what it is
    (a stop takes effect only once an exec under way has finished)."""
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return True
    for task in tasks:
        state = task_state(f"{pid}/task/{task}")
        if state is not None and state[0] not in "TtZX":
            return False
    return True


def end_all_below(me, excused=lambda pid: False, bus=None):
    """Ends every process below this one, those that start meanwhile too, and names each: its pid,
    command line and session, and whether it was excused. Each is stopped first and named once it
    has stopped, so a process on its way into another program is named as that program (one that
    ended by itself meanwhile is not named). Done when two walks in a row find nothing (a process
    moving up as its parent ends can escape one)."""
    ended, seen, quiet = [], set(), 0
    for _ in range(500):
        below = descendants_of(me)
        if not below:
            quiet += 1
            if quiet >= 2:
                break
        else:
            quiet = 0
        new = [(pid, session) for pid, session in below if pid not in seen]
        for pid, _ in new:
            seen.add(pid)
            signal_quietly(pid, signal.SIGSTOP)
        # Bounded: a thread in an uninterruptible wait stops only once that wait ends.
        deadline = time.monotonic() + 2.0
        while not all(settled(pid) for pid, _ in new) and time.monotonic() < deadline:
            time.sleep(0.002)
        for pid, session in new:
            if running(pid):  # one that ended by itself meanwhile was not left running
                ended.append({"pid": pid, "command": command_line(pid), "session": session,
                              "excused": excused(pid), "bus": pid == bus})
        for pid, _ in below:
            signal_quietly(pid, signal.SIGKILL)
        time.sleep(0.02)
        reap()
    reap()
    return ended


def signal_quietly(pid, number):
    try:
        os.kill(pid, number)
    except ProcessLookupError:
        pass


# glibc's own signals (32 and 33), below the first one it gives programs.
INTERNAL_SIGNALS = range(32, signal.SIGRTMIN)
RT_SIGACTION = {"x86_64": 13, "aarch64": 134}.get(os.uname().machine)
PR_SET_PDEATHSIG = 1


def spawn_as_ctest(command, environment, files=(), new_session=False, end_with_parent=False):
    """Starts a program as ctest starts one: every signal at its default action and none blocked.
    glibc's posix_spawn leaves its own signals (32 and 33) ignored in the child, which an exec
    keeps, and its sigaction refuses them: so the child is forked, and the system call sets them
    before the exec. files: (descriptor, open descriptor or (path, flags)) pairs. Returns the pid;
    OSError when the program cannot start."""
    libc = ctypes.CDLL(None, use_errno=True)
    parent = os.getpid()
    read, write = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.close(read)
            if end_with_parent:
                libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
                if os.getppid() != parent:
                    os._exit(1)
            if new_session:
                os.setsid()
            for target, source in files:
                os.dup2(os.open(*source, 0o600) if isinstance(source, tuple) else source, target)
            for number in signal.valid_signals() - {signal.SIGKILL, signal.SIGSTOP}:
                signal.signal(number, signal.SIG_DFL)
            if RT_SIGACTION is not None:
                default = ctypes.create_string_buffer(32)  # SIG_DFL, no flags, no restorer, an empty mask
                for number in INTERNAL_SIGNALS:
                    libc.syscall(RT_SIGACTION, number, default, None, 8)
            signal.pthread_sigmask(signal.SIG_SETMASK, [])
            os.execvpe(command[0], command, environment)
        except BaseException as error:
            os.write(write, str(getattr(error, "errno", 0) or 0).encode())
        finally:
            os._exit(127)
    os.close(write)
    with os.fdopen(read, "rb") as said:
        failure = said.read()
    if failure:
        os.waitpid(child, 0)
        raise OSError(int(failure), os.strerror(int(failure)))
    return child


def start_bus(folder, environment, errors, end_with_parent=False):
    """A session bus listening in folder, started as ctest starts a program, its complaints in the
    file errors. Returns its pid and address."""
    read, write = os.pipe()
    try:
        bus = spawn_as_ctest([
            "dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=1",
            "--address=unix:dir=" + folder], environment,
            files=[(0, ("/dev/null", os.O_RDONLY)), (1, write), (2, (errors, os.O_WRONLY | os.O_CREAT))],
            end_with_parent=end_with_parent)
    finally:
        os.close(write)
    with os.fdopen(read, "rb") as printed:
        address = printed.readline().decode().strip()
    if not address:
        raise OSError(0, "it printed no address: " + " ".join(Path(errors).read_text(errors="replace").split()))
    return bus, address


def started_by_bus(pid, mark):
    """Whether the process is one the process's own bus started (or one of theirs): it carries the
    bus's mark, which only the bus's environment holds."""
    try:
        return f"{BUS_MARK}={mark}".encode() in Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
    except OSError:
        return False


def supervise(report, runner, own_bus, command):
    me = os.getpid()
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print(f"run-tests.py: cannot become a child subreaper (errno {ctypes.get_errno()})", file=sys.stderr)
        return 2
    taken = signal.valid_signals() - NOT_TAKEN
    signal.pthread_sigmask(signal.SIG_BLOCK, taken | {signal.SIGCHLD})
    # A runner that goes without ending it (SIGKILL, a signal it does not take) ends the process
    # with it: nothing of a gone run goes on in its folder, which the next run removes.
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)

    def runner_gone():
        return os.getppid() != runner
    result = {"status": None, "stopped": False, "left": [], "ended": [], "signals": [], "error": ""}
    bus, mark, program = None, secrets.token_hex(16), None

    def take_signal(timeout):
        """Waits for a signal (at most timeout seconds, or for ever); True when the runner asks to stop."""
        if timeout is None:
            info = signal.sigwaitinfo(taken | {signal.SIGCHLD})
        else:
            info = signal.sigtimedwait(taken | {signal.SIGCHLD}, timeout)
        if info is None or info.si_signo == signal.SIGCHLD:
            return runner_gone()
        if info.si_signo == signal.SIGTERM and (info.si_pid == runner or runner_gone()):
            return True
        name = signal_name(-info.si_signo)
        sender = command_line(info.si_pid) if info.si_pid else "the kernel"
        result["signals"].append({"signal": name, "pid": info.si_pid, "command": sender})
        os.write(1, f"\n{SUPERVISOR_NOTE}the test runner's supervisor of this process received {name} "
                    f"from pid {info.si_pid} ({sender})\n".encode())
        return False

    def excused(pid):
        return pid == bus or (bus is not None and started_by_bus(pid, mark))

    try:
        try:
            if own_bus:
                # In the process's runtime folder: what the bus starts for it (the keyring) writes in
                # the process's folders, goes with it and carries the bus's mark in its environment.
                runtime = os.environ["XDG_RUNTIME_DIR"]
                bus, address = start_bus(runtime, os.environ | {BUS_MARK: mark}, runtime + "/../bus.log")
                os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        except OSError as error:
            result["error"] = f"could not start a session bus for it (dbus-daemon: {error.strerror})"
            return 0
        try:
            # A session of its own: what the program signals as its group never reaches us.
            program = spawn_as_ctest(command, os.environ, new_session=True)
        except OSError as error:
            result["error"] = f"could not start {command[0]}: {error.strerror}"
            return 0
        Path(report + ".program").write_text(str(program))
        if runner_gone():
            raise Stop()
        while result["status"] is None:
            if take_signal(None):
                raise Stop()
            result["status"] = reap(program)
        Path(report + ".ended").write_text(str(result["status"]))
        if bus:
            os.kill(bus, signal.SIGTERM)  # and the services it started see it go
        deadline, quiet = time.monotonic() + LEFT_GRACE, 0
        while time.monotonic() < deadline:
            reap()
            if any(not excused(pid) for pid, _ in descendants_of(me)):
                quiet = 0
            else:
                quiet += 1
                if quiet >= 2:
                    break
            if take_signal(0.05):
                raise Stop()
    except Stop:
        result["stopped"] = True
    finally:
        ended = end_all_below(me, excused, bus)
        for item in ended:
            item["own_session"] = item.pop("session") != program
        result["ended"] = ended
        if not result["stopped"] and result["status"] is not None:
            result["left"] = [item for item in ended if not item["excused"]]
        try:
            Path(report).write_text(json.dumps(result))
        except OSError:  # the runner is gone, and a later run removed its folder
            pass
    return 0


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
    properties: dict = field(default_factory=dict)  # the ctest properties as read

    def judged_by_ctest(self):
        """Whether a property judges the test's process as a whole (not GoogleTest's result)."""
        if not self.filter:
            return True
        for name in PROCESS_VERDICT - {"SKIP_REGULAR_EXPRESSION"}:
            if name in self.properties:
                return True
        return listed(self.properties.get("SKIP_REGULAR_EXPRESSION", [GOOGLETEST_SKIP])) != [GOOGLETEST_SKIP]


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

    def slots(self, jobs):
        return min(jobs, max(int(t.properties.get("PROCESSORS", 1)) for t in self.tests))

    def locks(self):
        return {lock for t in self.tests for lock in listed(t.properties.get("RESOURCE_LOCK", []))}

    def serial(self):
        return any(truthy(t.properties.get("RUN_SERIAL")) for t in self.tests)


@dataclass
class ProcessRun:
    """What one process did, read once."""
    status: int | None  # None: stopped by the runner, or no report
    results: dict  # GoogleTest name -> "OK" | "SKIPPED" | "FAILED"
    running: str | None  # the test that had started and not finished when the process ended
    output: dict  # GoogleTest name -> the lines it printed, for those that failed
    log: Path
    stopped: str = ""  # why the runner stopped it
    left: list = field(default_factory=list)  # what the program left running
    error: str = ""  # why it could not start, or the supervisor's report is missing
    skips: dict = field(default_factory=dict)  # GoogleTest name -> why it skipped
    signals: list = field(default_factory=list)  # the signals something the program ran sent its supervisor
    held: bool = False  # something the program ran stopped its supervisor (SIGSTOP)
    output_size: int = 0  # how much of the log the process wrote (the runner's notes follow)


@dataclass
class Outcome:
    passed: list = field(default_factory=list)
    skipped: list = field(default_factory=list)  # (name, why)
    failures: list = field(default_factory=list)  # (name, why)
    one_offs: list = field(default_factory=list)  # (name, why)
    notes: list = field(default_factory=list)  # lines for the output, with log tails
    seconds: float = 0.0


def listed(value):
    return value if isinstance(value, list) else [value]


def truthy(value):
    if isinstance(value, bool):
        return value
    return str(value).upper() in ("1", "ON", "YES", "TRUE", "Y")


# ctest's regular expressions are CMake's own (cmsys::RegularExpression): ^ $ . [ ] [^ ] * + ? ( ) |,
# a backslash making the next character plain, matched against the output as ctest keeps it (each
# line ended by a newline, see ctest_output): so "." matches a newline too, "^" is only the start of
# the whole output and "$" only its very end. CMake matches them here (cmake -P runs the same engine
# as ctest); Python's re would read another syntax.
REGEX_PROPERTIES = ("PASS_REGULAR_EXPRESSION", "FAIL_REGULAR_EXPRESSION", "SKIP_REGULAR_EXPRESSION")
MATCH_SCRIPT = """cmake_policy(VERSION 3.25)
file(READ "${FOLDER}/output" output)
foreach(index RANGE 1 ${COUNT})
  file(READ "${FOLDER}/regex${index}" regex)
  if("${output}" MATCHES "${regex}")
    file(WRITE "${FOLDER}/match${index}" "${CMAKE_MATCH_0}")
  endif()
endforeach()
"""
CMAKE = str(Path(shutil.which("ctest") or "ctest").with_name("cmake"))


class RegexError(Exception):
    pass


def ctest_matches(text, patterns):
    """What each of ctest's regular expressions matches in text (bytes), None where it matches
    nothing; RegexError when CMake cannot compile one."""
    if not patterns:
        return []
    with tempfile.TemporaryDirectory(prefix="run-tests-regex-") as folder:
        Path(folder, "match.cmake").write_text(MATCH_SCRIPT)
        Path(folder, "output").write_bytes(text)
        for index, pattern in enumerate(patterns, 1):
            Path(folder, f"regex{index}").write_text(pattern)
        run = subprocess.run([CMAKE, f"-DFOLDER={folder}", f"-DCOUNT={len(patterns)}", "-P",
                              str(Path(folder, "match.cmake"))], capture_output=True, text=True)
        if run.returncode != 0:
            said = [re.sub(r"^RegularExpression::\w+\(\)\s*:\s*", "", line) for line in run.stdout.splitlines()
                    if line.startswith("RegularExpression::") and "Error in compile" not in line]
            raise RegexError(" ".join(said) or " ".join((run.stdout + run.stderr).split())[:300])
        return [Path(folder, f"match{index}").read_bytes() if Path(folder, f"match{index}").exists() else None
                for index in range(1, len(patterns) + 1)]


def ctest_output(raw):
    """The output as ctest keeps it for its regular expressions: every line ended by a newline, the
    last one too (a NUL ends a line as well), with a carriage return before a line's end dropped."""
    lines = re.split(rb"[\n\0]", raw)
    last = lines.pop()
    text = b"".join((line[:-1] if line.endswith(b"\r") else line) + b"\n" for line in lines)
    return text + (last + b"\n" if last else b"")


def foreign_syntax(pattern):
    """What of the expression ctest's regular expressions do not have and read otherwise than Python
    or grep would (an escape such as \\d, a count such as {2}, a class such as [[:digit:]]); empty
    when there is none."""
    i = 0
    while i < len(pattern):
        c = pattern[i]
        if c == "\\":
            after = pattern[i + 1:i + 2]
            if after.isalnum():
                return f"\\{after}, which ctest reads as the plain character {after}"
            i += 2
        elif c == "[":
            i += 1
            if pattern[i:i + 1] == "^":
                i += 1
            if pattern[i:i + 1] in ("]", "-"):
                i += 1
            while i < len(pattern) and pattern[i] != "]":
                if pattern[i] == "\\" and pattern[i + 1:i + 2].isalnum():
                    return (f"\\{pattern[i + 1]} inside [ ], where ctest reads the backslash and the "
                            f"{pattern[i + 1]} as themselves")
                if pattern[i:i + 2] == "[:":
                    return "a [:class:] inside [ ], which ctest reads as the characters themselves"
                i += 1
            i += 1
        else:
            count = re.match(r"\{(\d+(,\d*)?|,\d+)\}", pattern[i:])
            if count:
                return f"the count {count.group(0)}, which ctest reads as the characters themselves"
            i += 1
    return ""


REGEX_ADVICE = ("ctest's regular expressions have ^ $ . [ ] [^ ] * + ? ( ) | and a backslash before a "
                "character that is to be itself; write [0-9] for a digit and repeat an atom for a count")


def regex_problem(pattern, known={GOOGLETEST_SKIP: ""}):
    """Why ctest cannot use the expression as one means it (empty when it can), found once."""
    if pattern not in known:
        try:
            ctest_matches(b"", [pattern])
            foreign = foreign_syntax(pattern)
            known[pattern] = f"uses {foreign}; {REGEX_ADVICE}" if foreign else ""
        except RegexError as error:
            known[pattern] = f"cannot be compiled by ctest ({error}), which would then never match it"
    return known[pattern]


def ctest_listing(build):
    """ctest's list of the tree's tests. What ctest says of an expression it cannot compile comes
    before the list (the runner names the test itself)."""
    run = subprocess.run(["ctest", "--test-dir", str(build), "--show-only=json-v1"], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"run-tests.py: ctest could not list the tests of {build}:\n{run.stdout}{run.stderr}")
    start = 0 if run.stdout.startswith("{") else run.stdout.find("\n{") + 1
    try:
        return json.loads(run.stdout[start:])["tests"]
    except ValueError as error:
        sys.exit(f"run-tests.py: ctest's list of the tests of {build} could not be read ({error}):\n{run.stdout[:2000]}")


def read_tests(build, pattern, programs, limit_scale):
    tests, disabled, not_run, refused = [], [], [], []
    for entry in ctest_listing(build):
        if pattern and not re.search(pattern, entry["name"]):
            continue
        if programs and Path(entry.get("command", [""])[0]).name not in programs:
            continue
        properties = {item["name"]: item["value"] for item in entry.get("properties", [])}
        unknown = sorted(set(properties) - HONOURED)
        if unknown:
            refused.append(f"{entry['name']} sets {', '.join(unknown)}, which the runner does not honour "
                           "(run it with ctest, or teach the runner)")
            continue
        if truthy(properties.get("DISABLED", False)):
            disabled.append(entry["name"])
            continue
        problems = [f'{entry["name"]}: its {name} "{regex}" {regex_problem(regex)}'
                    for name in REGEX_PROPERTIES for regex in listed(properties.get(name, [])) if regex_problem(regex)]
        if problems:
            refused += problems
            continue
        folder = properties.get("WORKING_DIRECTORY", str(build))
        if not entry.get("command"):
            not_run.append((entry["name"], "not run: its program was not built"))
            continue
        missing = [f for f in listed(properties.get("REQUIRED_FILES", [])) if not (Path(folder) / f).exists()]
        if missing:
            not_run.append((entry["name"], f"not run: its required file {missing[0]} is missing"))
            continue
        labels = listed(properties.get("LABELS", []))
        # TIMEOUT 0 is no limit of the test's own, as in ctest (the group's still holds).
        limit = float(properties.get("TIMEOUT", DEFAULT_TEST_LIMIT)) * limit_scale or float("inf")
        test = Test(name=entry["name"], command=entry["command"],
                    environment=listed(properties.get("ENVIRONMENT", [])), folder=folder, limit=limit,
                    cost=float(properties.get("COST", 0)), web="web" in labels, properties=properties)
        filters = [argument for argument in test.command if argument.startswith("--gtest_filter=")]
        if len(filters) == 1:
            test.filter = filters[0].split("=", 1)[1]
        tests.append(test)
    return tests, disabled, not_run, refused


def group_tests(tests, isolated):
    groups = {}
    for test in tests:
        arguments = [a for a in test.command[1:] if not a.startswith("--gtest_filter=")]
        alone = isolated or test.judged_by_ctest()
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
    """The commit's seed, which the test programs also take when no runner gives them one (they
    ask --print-seed: tests/support/RunSeed.cpp), so that a red run is repeated by the runner. A
    checkout owned by another user is read as well (git refuses it unless told)."""
    try:
        commit = subprocess.run(["git", "-c", "safe.directory=*", "-C", str(SOURCE), "rev-parse", "HEAD"],
                                check=True, capture_output=True, text=True).stdout.strip()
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
    return indented(text[-lines:])


def indented(lines):
    return "\n".join(("    " + line) for line in lines)


def remove_tree(folder):
    """Removes a process's folders, whatever modes the test left on them."""
    def writable(function, path, _):
        parent = os.path.dirname(path)
        try:
            os.chmod(parent, 0o700)
            os.chmod(path, 0o700)
        except OSError:
            pass
        try:
            function(path)
        except OSError:
            pass
    shutil.rmtree(folder, onerror=writable)


# One reading of how a process ended, used for every process the runner starts.

def process_faults(run, filters):
    """What fails the run by itself in how the process ended. filters: the GoogleTest names it was
    to run (none for a test that is not a GoogleTest program's)."""
    faults = []
    if run.error:
        faults.append(run.error)
    elif run.stopped:
        faults.append(f"was stopped by the runner: {run.stopped}")
    elif run.status is None:
        faults.append("ended with no exit status its supervisor saw")
    elif run.status < 0:
        faults.append(f"crashed ({signal_name(run.status)})"
                      + (f" while running {run.running}" if run.running else " outside any test"))
    elif filters:
        failed = [name for name, kind in run.results.items() if kind == "FAILED"]
        unfinished = [name for name in filters if name not in run.results]
        strangers = [name for name in failed if name not in filters]
        if strangers:
            faults.append(f"printed the failure of {', '.join(strangers)}, which it was not asked to run")
        if run.running:
            faults.append(f"ended with status {run.status} while running {run.running}")
        elif run.status not in (0, 1) or (run.status == 1 and not failed):
            where = "before all its tests ran" if unfinished else "after its tests"
            faults.append(f"ended with status {run.status} {where}")
        elif unfinished:
            faults.append(f"ended with status {run.status} before {len(unfinished)} of its tests ran")
    for sent in run.signals:
        faults.append(f"signalled the test runner: its supervisor received {sent['signal']} from pid "
                      f"{sent['pid']} ({sent['command']}), which only the runner may send it")
    if run.held:
        faults.append("signalled the test runner: its supervisor was stopped (SIGSTOP, which it cannot take and "
                      "only something the program ran sends it); the runner continued it")
    if run.left:
        count = len(run.left)
        faults.append(f"left {count} process{'es' if count > 1 else ''} running after it ended "
                      f"(ended by the runner): {described(run.left)}")
    return faults


def described(processes):
    """Processes named by command line, each with its pids."""
    by_command = {}
    for item in processes:
        by_command.setdefault(item["command"], []).append(item)
    parts = []
    for command, items in by_command.items():
        pids = ", ".join(str(item["pid"]) for item in items)
        apart = any(item["own_session"] for item in items)
        parts.append(f"{command} (pid{'s' if len(items) > 1 else ''} {pids}"
                     + (", in a session of its own)" if apart else ")"))
    return "; ".join(parts)


def ctest_verdict(test, run):
    """ctest's verdict on a test's process from its exit status and whole output (the properties
    WILL_FAIL, PASS_, FAIL_ and SKIP_REGULAR_EXPRESSION and SKIP_RETURN_CODE), once it ended by
    itself: "passed", "skipped" or "failed", and why it failed or skipped."""
    text = ctest_output(run.log.read_bytes()[:run.output_size])
    properties = test.properties
    passing, failing, skipping = (listed(properties.get(name, [])) for name in REGEX_PROPERTIES)
    try:
        matches = ctest_matches(text, passing + failing + skipping)
    except RegexError as error:
        return "failed", f"its regular expressions could not be matched ({error})"
    passed = matches[:len(passing)]
    failed = matches[len(passing):len(passing) + len(failing)]
    skipped = matches[len(passing) + len(failing):]
    reason, force_fail = "", False
    if passing and all(found is None for found in passed):
        reason, force_fail = f"its output matches no PASS_REGULAR_EXPRESSION ({', '.join(passing)})", True
    for pattern, found in zip(failing, failed):
        if found is not None:
            reason, force_fail = f"its output matches FAIL_REGULAR_EXPRESSION {pattern}: {line_of(text, found)}", True
            break
    skip_code = properties.get("SKIP_RETURN_CODE")
    if skip_code is not None and int(skip_code) == run.status:
        return "skipped", f"it ended with status {run.status}, its SKIP_RETURN_CODE"
    for pattern, found in zip(skipping, skipped):
        if found is not None:
            said = run.skips.get(test.filter) if pattern == GOOGLETEST_SKIP else None
            return "skipped", said or f"its output matches SKIP_REGULAR_EXPRESSION {pattern}: {line_of(text, found)}"
    success = not force_fail and (run.status == 0 or bool(passing))
    will_fail = truthy(properties.get("WILL_FAIL", False))
    if success != will_fail:
        return "passed", ""
    if will_fail:
        return "failed", reason or "WILL_FAIL is set and it ended with status 0"
    return "failed", reason or f"exit status {run.status}"


def line_of(text, found):
    """The line of text where what a regular expression found begins."""
    at = text.find(found) if found else -1
    if at < 0:
        return f'"{found.decode(errors="replace")}"'
    end = text.find(b"\n", at)
    line = text[text.rfind(b"\n", 0, at) + 1:end if end >= 0 else len(text)].decode(errors="replace").strip()
    return line if len(line) <= 200 else line[:200] + "…"


def alone_faults(test, run):
    """What went wrong in how a test's own process ended (see process_faults)."""
    return process_faults(run, [test.filter] if test.filter and not test.judged_by_ctest() else [])


def verdict_alone(test, run):
    """The verdict on a test from a process of its own, and why it failed."""
    faults = alone_faults(test, run)
    if faults:
        return "failed", "; ".join(faults)
    if test.judged_by_ctest():
        return ctest_verdict(test, run)
    kind = run.results.get(test.filter)
    if kind == "OK":
        return "passed", ""
    if kind == "SKIPPED":
        return "skipped", run.skips.get(test.filter, NO_REASON)
    return "failed", "it failed"


def alone_note(test, why, run):
    return f"    and alone: {why} (log: {run.log}){failure_lines(run.output.get(test.filter, []))}"


def failure_lines(lines):
    return ":\n" + indented(lines[-LOG_TAIL_LINES:]) if lines else ""


NO_REASON = "no reason given"


def skip_reason(lines):
    """The reason a GoogleTest test gave for its skip: the line after its "file:line: Skipped"."""
    for at in range(len(lines) - 1, -1, -1):
        if SKIP_MESSAGE.search(lines[at].rstrip()):
            return next((line.strip() for line in lines[at + 1:at + 2] if line.strip()), NO_REASON)
    return NO_REASON


class Runner:
    def __init__(self, options, logs, scratch):
        self.options = options
        self.logs = logs
        self.scratch = scratch
        self.run_names = assignments(options.environment)
        inherited = {name: value for name, value in os.environ.items() if not name.startswith("GTEST_")}
        self.environment = inherited | {SEED_VARIABLE: str(options.seed)} | self.run_names
        self.web_environment = assignments(options.web_environment)
        self.count = 0
        # Reentrant: a second stop signal takes it in the main thread, which may hold it already.
        self.count_lock = threading.RLock()
        self.supervisors = set()  # those running, ended with the run if it is interrupted
        self.interrupted = 0  # the signal that interrupted the run
        self.hurried = False  # a second stop signal came: the supervisors are killed at once
        self.workers = []  # the threads that run the groups

    def interrupt(self, number):
        """Ends every process the run started and starts no more; the number of them it ended."""
        with self.count_lock:
            self.interrupted = number
            for supervisor in self.supervisors:
                supervisor.terminate()
                self.go_on_if_held(supervisor)
            return len(self.supervisors)

    def hurry(self):
        """A second stop signal: the supervisors still ending what they supervise are killed now
        (what they supervised is ended by the runner's sweep)."""
        self.hurried = True
        with self.count_lock:
            for supervisor in self.supervisors:
                supervisor.kill()

    def environment_for(self, item):
        """The environment of a group or test: the run's, the web one's if it has a web view, its own."""
        env = dict(self.environment)
        if item.web:
            env.update(self.web_environment)
        env.update(assignments(item.environment))
        env.update(GOOGLETEST_OUTPUT)
        return env

    def shuffle_arguments(self):
        if self.options.no_shuffle:
            return []
        return ["--gtest_shuffle", f"--gtest_random_seed={self.options.seed}"]

    def fresh_folders(self):
        """Folders of the process's own, made new: its working folder, and those the environment
        names (unless the test's own ENVIRONMENT names them)."""
        with self.count_lock:
            self.count += 1
            folder = self.scratch / f"p{self.count}"
        folder.mkdir(mode=0o700)
        work = folder / "work"
        work.mkdir(mode=0o700)
        fresh = {"PWD": str(work), PROGRAM_FOLDER: str(folder)}
        for name, stem in FRESH_FOLDERS.items():
            (folder / stem).mkdir(mode=0o700)
            fresh[name] = str(folder / stem)
        return folder, work, fresh

    def run_process(self, test_or_group, command, log, limits, group_limit, test_limit=DEFAULT_TEST_LIMIT):
        """Runs a test program in fresh folders under a supervisor, following its GoogleTest marks
        as they come: a test past its own limit (limits: GoogleTest name -> seconds; test_limit for
        a test not named there) is stopped, and so is a process in which no test has started or
        ended for group_limit (its start and its end after the last test included): a big program
        on a loaded machine may take longer than that as a whole, each test within its limit."""
        own = assignments(test_or_group.environment)
        env = self.environment_for(test_or_group)
        folder, work, fresh = self.fresh_folders()
        env.update({name: value for name, value in fresh.items() if name not in own})
        report = str(folder / "report.json")
        # A session bus of its own, unless the run or the test names one.
        own_bus = "DBUS_SESSION_BUS_ADDRESS" not in own and "DBUS_SESSION_BUS_ADDRESS" not in self.run_names
        results, output, skips = {}, {}, {}
        started = time.monotonic()
        # "moved": when a test last started or ended, so while one runs, when it started.
        state = {"running": None, "lines": [], "moved": started}
        lock = threading.Lock()
        try:
            with open(log, "wb") as log_file:
                # Started under the lock an interruption takes: a supervisor is either among those
                # it ends, or never started.
                with self.count_lock:
                    if self.interrupted:
                        raise Interrupted(self.interrupted)
                    supervisor = subprocess.Popen(
                        [sys.executable, "-I", "-S", str(Path(__file__).resolve()), "--supervise", report,
                         str(os.getpid()), *(["--bus"] if own_bus else []), "--", *command], cwd=work, env=env,
                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                        start_new_session=True)
                    self.supervisors.add(supervisor)

                def follow():
                    for raw in supervisor.stdout:
                        try:
                            log_file.write(raw)
                            log_file.flush()
                        except ValueError:  # the log was closed: something kept the pipe
                            return
                        with lock:
                            self.read_marks(raw.decode(errors="replace").rstrip("\n"), state, results, output, skips)

                reader = threading.Thread(target=follow, daemon=True)
                reader.start()
                stopped, signalled, held = "", False, False
                ended = Path(report + ".ended")
                while supervisor.poll() is None:
                    time.sleep(0.2)
                    held = self.go_on_if_held(supervisor) or held
                    if self.interrupted:
                        break
                    now = time.monotonic()
                    with lock:
                        running, moved = state["running"], state["moved"]
                    limit = limits.get(running, test_limit)
                    if running is not None and now - moved > limit and not ended.exists():
                        stopped = f"{running} ran past its limit of {limit:.0f} s"
                    elif now - moved > group_limit:
                        stopped = (f"no test had started or ended in it for {group_limit:.0f} s"
                                   + (f"; {running} was running" if running else ""))
                    if stopped:
                        break
                if stopped or self.interrupted:
                    signalled = True
                    supervisor.terminate()
                # It ends what it supervises and reports; one that does not within the bound, or
                # once a second stop signal hurries the run, is killed, and what it supervised is
                # then the runner's own (a subreaper too), ended at the end of the run.
                deadline = time.monotonic() + 120
                while supervisor.poll() is None and time.monotonic() < deadline and not self.hurried:
                    time.sleep(0.05)
                    held = self.go_on_if_held(supervisor) or held
                if supervisor.poll() is None:
                    signalled = True
                    supervisor.kill()
                    supervisor.wait()
                with self.count_lock:
                    self.supervisors.discard(supervisor)
                try:
                    ending = json.loads(Path(report).read_text())
                except (OSError, ValueError):
                    ending = {"status": None, "stopped": False, "left": [], "ended": [], "signals": [],
                              "error": self.lost_supervisor(supervisor.returncode, signalled, report)}
                reader.join(timeout=10)
                with lock:
                    running = state["running"]
                output_size = log_file.tell()
                if ending["stopped"] and not stopped:
                    stopped = "the run was interrupted"
                if stopped:
                    log_file.write(f"\n*** stopped by the test runner: {stopped}\n".encode())
                for item in ending["ended"]:
                    what = ("left running, then ended by the test runner" if item in ending["left"] else
                            "ended by the test runner, its session bus" if item["bus"] else
                            "ended by the test runner, a service its session bus started" if item["excused"] else
                            "ended by the test runner")
                    log_file.write(f"\n*** {what}: {item['command']} (pid {item['pid']})\n".encode())
        finally:
            remove_tree(folder)
        return ProcessRun(status=None if stopped else ending["status"], results=dict(results), running=running,
                          output=output, log=Path(log), stopped=stopped, left=ending["left"],
                          error=ending["error"], skips=skips, signals=ending["signals"], held=held,
                          output_size=output_size)

    @staticmethod
    def go_on_if_held(supervisor):
        """Continues a supervisor something stopped (SIGSTOP, which it cannot take: only something
        the program ran sends it): stopped, it would neither end the program at its limit nor at an
        interruption. True when it was stopped."""
        state = task_state(supervisor.pid)
        if state is None or state[0] != "T":
            return False
        signal_quietly(supervisor.pid, signal.SIGCONT)
        return True

    @staticmethod
    def lost_supervisor(status, signalled, report):
        """Why a supervisor left no report. One that a signal the runner did not send ended was
        signalled by something the program ran; the program's session goes with it (what else it
        left is the runner's, ended at the end of the run)."""
        if status is None or status >= 0 or signalled:
            return "its supervisor ended without a report"
        try:
            os.killpg(int(Path(report + ".program").read_text()), signal.SIGKILL)
        except (OSError, ValueError):
            pass
        return (f"signalled the test runner: its supervisor was ended by {signal_name(status)}, which the runner "
                "did not send (something the program ran signalled its parent)")

    @staticmethod
    def read_marks(line, state, results, output, skips):
        position = 0
        for mark in MARK.finditer(line):
            if state["running"] is not None and mark.start() > position:
                state["lines"].append(line[position:mark.start()])
            position = mark.end()
            name, kind = mark.group("name"), mark.group("kind")
            if mark.group("run"):
                state["running"], state["lines"], state["moved"] = mark.group("run"), [], time.monotonic()
            elif name == state["running"]:
                results[name] = kind
                if kind == "FAILED":
                    output[name] = state["lines"][-TEST_OUTPUT_LINES:]
                elif kind == "SKIPPED":
                    skips[name] = skip_reason(state["lines"])
                state["running"], state["lines"], state["moved"] = None, [], time.monotonic()
            elif kind == "FAILED" and results.get(name) in ("OK", "SKIPPED"):
                # Said to have failed after its result: it failed (the closing list names each
                # failed test again, which changes nothing for one that failed).
                output[name] = [f"its result was {results[name]}, and then: {line.strip()}"]
                results[name] = "FAILED"
                skips.pop(name, None)
        if state["running"] is not None and (position < len(line) or position == 0):
            state["lines"].append(line[position:])
            del state["lines"][:-TEST_OUTPUT_LINES]

    def run_alone(self, test, log=None):
        """Runs one test as ctest would: its own command, environment and limit. Returns its
        verdict, why it failed, and the process."""
        log = log or self.logs / f"{stem_of(test.name)}.alone.log"
        # Whatever GoogleTest test it runs is part of this one and has its limit.
        run = self.run_process(test, test.command, log, {}, min(test.limit, self.options.group_limit),
                               test_limit=test.limit)
        return (*verdict_alone(test, run), run)

    def run_group_process(self, group, tests, log):
        command = [group.program, "--gtest_filter=" + ":".join(t.filter for t in tests),
                   *self.shuffle_arguments(), *group.arguments]
        limits = {t.filter: t.limit for t in tests}
        return self.run_process(group, command, log, limits, self.options.group_limit)

    def run_group(self, group):
        outcome = Outcome()
        started = time.monotonic()
        if group.alone:
            self.run_in_its_own_process(group.tests[0], outcome, stem_of(group.label))
        else:
            self.run_as_one_process(group, outcome)
        outcome.seconds = time.monotonic() - started
        return group, outcome

    def run_in_its_own_process(self, test, outcome, stem):
        """A test whose process is its own (one ctest judges by its process, such as a script, or
        any under --isolated). One that fails runs once more, alone, as a program's failed test does,
        which tells a test that fails from one that failed once: both fail the run, and --lenient
        lists the second as a one-off, unless its process went wrong (a crash, a stop, processes left
        running, a signal to the runner), which fails the run whatever the second run did."""
        verdict, why, run = self.run_alone(test, self.logs / f"{stem}.log")
        if verdict != "failed":
            self.record_alone(outcome, test, verdict, why, run.log)
            return
        again, again_why, again_run = self.run_alone(test, self.logs / f"{stem}.again.log")
        note = f"{test.name}: {why} (log: {run.log}):\n{tail(run.log, 200)}"
        repeat = self.repeat_alone(test)
        if again == "failed":
            outcome.failures.append((test.name, f"{why}; and run once more alone, {again_why}"))
            outcome.notes.append(f"{note}\n    run once more alone: {again_why} (log: {again_run.log}):\n"
                                 f"{tail(again_run.log, 200)}")
            return
        outcome.notes.append(f"{note}\n    and passed when run once more alone")
        again_run.log.unlink()
        if alone_faults(test, run):
            outcome.failures.append((test.name, f"{why}; passed when run once more alone {repeat}"))
        elif self.options.lenient:
            outcome.one_offs.append((test.name, f"failed once ({why}); passed when run once more alone"))
        else:
            outcome.failures.append((test.name, f"failed once: {why}; passed when run once more alone {repeat}"))

    def repeat_alone(self, test):
        return f"({repeat_command(self.options, regex='^' + re.escape(test.name) + '$')})"

    def repeat(self, group):
        order = "in the programs' own order, " if self.options.no_shuffle else ""
        return f"({order}seed {self.options.seed}: {repeat_command(self.options, Path(group.program).name)})"

    def run_as_one_process(self, group, outcome):
        stem = stem_of(group.label)
        by_filter = {t.filter: t for t in group.tests}
        results = {}  # GoogleTest name -> its result in the group's processes
        runs = {}  # GoogleTest name -> the process that gave its result
        remaining, attempt = list(group.tests), 0
        while remaining:
            attempt += 1
            log = self.logs / (f"{stem}.log" if attempt == 1 else f"{stem}.part{attempt}.log")
            run = self.run_group_process(group, remaining, log)
            results.update(run.results)
            runs.update(dict.fromkeys(run.results, run))
            faults = process_faults(run, [t.filter for t in remaining])
            if faults:
                why = "; ".join(faults)
                outcome.failures.append((group.label, f"the process {why}"))
                outcome.notes.append(f"the process {why} (log: {log}); its last lines:\n{tail(log)}")
            # The test that was running when the process ended has no result, so the process ended
            # abnormally (the faults say how).
            culprit = by_filter.get(run.running)
            if culprit:
                results[culprit.filter] = "STOPPED"
                ended = "was stopped" if run.stopped else "ended"
                outcome.failures.append((culprit.name, f"it was running when its program's process {ended}"))
                verdict, alone_why, alone_run = self.run_alone(culprit)
                outcome.notes.append(f"{culprit.name} run alone: {verdict}"
                                     + (f" ({alone_why}; log: {alone_run.log})" if alone_why else ""))
                if verdict != "failed":
                    alone_run.log.unlink()
            left = [t for t in remaining if t.filter not in results]
            if len(left) == len(remaining):
                # The process ends before any test does (at start-up): each test runs alone.
                for test in left:
                    verdict, why, alone_run = self.run_alone(test)
                    self.record_alone(outcome, test, verdict, why, alone_run.log)
                    results[test.filter] = "ALONE"
                left = []
            remaining = left

        for test in group.tests:
            kind = results.get(test.filter)
            if kind == "OK":
                outcome.passed.append(test.name)
            elif kind == "SKIPPED":
                outcome.skipped.append((test.name, runs[test.filter].skips.get(test.filter, NO_REASON)))
        failed = [t for t in group.tests if results.get(t.filter) == "FAILED"]
        passed_alone = []
        for test in failed:
            lines = runs[test.filter].output.get(test.filter, [])
            verdict, why, alone_run = self.run_alone(test)
            note = (f"{test.name} failed in its program's process (log: {runs[test.filter].log})"
                    f"{failure_lines(lines)}\n")
            if verdict == "failed":
                outcome.failures.append((test.name, "failed in its program's process and alone"))
                outcome.notes.append(note + alone_note(test, why, alone_run))
            else:
                passed_alone.append(test)
                outcome.notes.append(note + "    and passed alone")
                alone_run.log.unlink()
        if not passed_alone:
            return
        # Fails beside the others, passes alone: the same order once more tells an order fault (it
        # shares state with another test, or the code does) from a test that failed once. Whatever
        # fails in this process fails the run too.
        log = self.logs / f"{stem}.again.log"
        again = self.run_group_process(group, group.tests, log)
        faults = process_faults(again, [t.filter for t in group.tests])
        if faults:
            why = "; ".join(faults)
            outcome.failures.append((group.label, f"the process, run again, {why}"))
            outcome.notes.append(f"run again, the process {why} (log: {log}):\n{tail(log)}")
        for test in group.tests:
            if again.results.get(test.filter) != "FAILED" or test in failed:
                continue
            verdict, why, alone_run = self.run_alone(test)
            if test.name in outcome.passed:
                outcome.passed.remove(test.name)
            outcome.failures.append((test.name, "failed when its program ran again in the same order, "
                                     + ("passes alone " if verdict != "failed" else "fails alone too ")
                                     + self.repeat(group)))
            outcome.notes.append(f"{test.name} failed when its program ran again (log: {log})"
                                 f"{failure_lines(again.output.get(test.filter, []))}"
                                 + ("\n" + alone_note(test, why, alone_run) if verdict == "failed" else ""))
        for test in passed_alone:
            kind = again.results.get(test.filter)
            if kind == "FAILED":
                outcome.failures.append((test.name, "order fault: failed beside the others in this order "
                                         f"twice, passes alone {self.repeat(group)}"))
            elif kind in ("OK", "SKIPPED") and self.options.lenient:
                outcome.one_offs.append((test.name, "failed once beside the others; passed alone and "
                                         "when its program ran again in the same order"))
            elif kind in ("OK", "SKIPPED"):
                outcome.failures.append((test.name, "failed in its program's process; passed alone and when "
                                         f"its program ran again in the same order {self.repeat(group)}"))
            else:
                outcome.failures.append((test.name, "failed in its program's process and passed alone; run "
                                         f"again, the process ended before it finished {self.repeat(group)}"))

    def record_alone(self, outcome, test, verdict, why, log):
        if verdict == "passed":
            outcome.passed.append(test.name)
        elif verdict == "skipped":
            outcome.skipped.append((test.name, why))
        else:
            outcome.failures.append((test.name, why))
            outcome.notes.append(f"{test.name}: {why} (log: {log}):\n{tail(log, 200)}")


def repeat_command(options, program=None, regex=None):
    """The command that runs the same tests the same way in the same order, with the same seed
    for the randomised tests (the seed orders the tests of each process, so the tests chosen must be
    the same too); with program, only that program's, whose processes run their tests in the same
    order; with regex, the tests it picks."""
    arguments = ["scripts/run-tests.py", options.build]
    if regex or options.tests_regex:
        arguments += ["-R", regex or options.tests_regex]
    for name in [program] if program else options.program:
        arguments += ["--program", name]
    arguments += ["--seed", str(options.seed)] + (["--no-shuffle"] if options.no_shuffle else [])
    for flag in ("isolated", "lenient"):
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


def start_run_bus(scratch):
    """A session bus for the run when it was started with none (see the docstring), listening in
    the run's folder: ended with the run however that ends, and if the runner is killed, since the
    run is its parent. None when the run has one."""
    if os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        return None
    folder = scratch / "bus"
    folder.mkdir(mode=0o700)
    try:
        bus, address = start_bus(str(folder), dict(os.environ), str(scratch / "bus.log"), end_with_parent=True)
    except OSError as error:
        sys.exit(f"run-tests.py: no session bus, and dbus-daemon could not start one ({error.strerror}; "
                 "Debian package dbus)")
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    return bus


def end_run_bus(bus):
    if bus is None:
        return
    signal_quietly(bus, signal.SIGTERM)
    try:
        os.waitpid(bus, 0)
    except ChildProcessError:  # reaped by a sweep already
        pass


class Interrupted(BaseException):
    """A signal that stops the run came (SIGINT, SIGTERM or SIGHUP): not a fault of any test."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
ACTIVE = []  # the run's Runner, once it has one: a second stop signal hurries it


def take_stop_signals(again):
    """The first of SIGINT, SIGTERM and SIGHUP interrupts the run: Interrupted is raised in the main
    thread; another one while the run ends what it started calls again() (which hurries it). One the
    run was started with ignored (nohup, a background job of a shell) stays ignored."""
    def hurry(number, frame):
        again()

    def stop(number, frame):
        for taken in STOP_SIGNALS:
            if signal.getsignal(taken) is stop:
                signal.signal(taken, hurry)
        raise Interrupted(number)

    for number in STOP_SIGNALS:
        if signal.getsignal(number) != signal.SIG_IGN:
            signal.signal(number, stop)


class StopSignalsHeld:
    """Holds the stop signals back while something the run must undo is made and noted (a folder, a
    bus), so that an interruption comes before it or after it is noted."""

    def __enter__(self):
        signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)

    def __exit__(self, *exception):
        signal.pthread_sigmask(signal.SIG_UNBLOCK, STOP_SIGNALS)


def run_groups(runner, groups, jobs, report):
    """Runs the groups, jobs slots at a time, longest first where the properties allow: a group takes
    the PROCESSORS its tests ask for, never runs beside another holding one of its RESOURCE_LOCKs,
    and one with a RUN_SERIAL test runs beside nothing."""
    pending = list(groups)
    running = {}  # thread -> group
    free = jobs
    held = set()
    serial_running = False
    done = threading.Condition()
    finished = []

    def work(group):
        try:
            result = runner.run_group(group)
        except Interrupted:  # the run is ending: nothing to report
            return
        except Exception as error:  # a fault of the runner fails the run, never hangs it
            import traceback
            result = (group, Outcome(failures=[(group.label, f"the runner failed: {error!r}")],
                                     notes=[traceback.format_exc()]))
        with done:
            finished.append(result)
            done.notify()

    with done:
        while pending or running:
            for group in list(pending):
                slots, locks, serial = group.slots(jobs), group.locks(), group.serial()
                if serial_running or (serial and running) or slots > free or locks & held:
                    continue
                pending.remove(group)
                free -= slots
                held |= locks
                serial_running = serial
                thread = threading.Thread(target=work, args=(group,), daemon=True)
                running[thread] = group
                runner.workers.append(thread)
                thread.start()
            while not finished:
                done.wait()
            while finished:
                group, outcome = finished.pop(0)
                thread = next(t for t, g in running.items() if g is group)
                del running[thread]
                free += group.slots(jobs)
                held -= group.locks()
                if group.serial():
                    serial_running = False
                report(group, outcome)


# The run's folder: vt-<pid>-<start>-XXXXXXXX, by the runner's process and the time it started
# (tempfile's eight characters end it).
RUN_FOLDER = re.compile(r"^vt-(\d+)-(\d+)-[a-z0-9_]{8}$")


def start_time(pid):
    """When the process started (clock ticks since the machine's start), while it runs; None once it
    has ended, or with no /proc to ask."""
    fields = stat_fields(pid)
    return int(fields[19]) if fields is not None and running(pid) else None


def remove_folders_of_gone_runs(parent):
    """Removes the folders a runner that went without removing its own left (one killed, or ended
    by a signal it does not take), and never the folder of a run that goes on: a pid another
    process took since has another start time. Without /proc no run can be told from a gone one:
    nothing is removed."""
    if start_time(os.getpid()) is None:
        return
    try:
        names = os.listdir(parent)
    except OSError:
        return
    for name in names:
        found = RUN_FOLDER.match(name)
        path = os.path.join(parent, name)
        try:
            status = os.lstat(path)
        except OSError:
            continue
        if (not found or not stat.S_ISDIR(status.st_mode) or status.st_uid != os.geteuid()
                or start_time(int(found.group(1))) == int(found.group(2))):
            continue
        remove_tree(path)


def sweep(me):
    """What is still running below the runner once every process has ended: left by a process whose
    supervisor was killed (the runner is a subreaper too)."""
    return [f"{item['command']} (pid {item['pid']})" for item in end_all_below(me)]


def main():
    if len(sys.argv) > 5 and sys.argv[1] == "--supervise" and "--" in sys.argv[4:6]:
        own_bus = sys.argv[4] == "--bus"
        return supervise(sys.argv[2], int(sys.argv[3]), own_bus, sys.argv[6 if own_bus else 5:])
    import argparse
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("-R", "--tests-regex", default="")
    parser.add_argument("--program", action="append", default=[],
                        help="only the tests of this test program (its file name); may be repeated")
    parser.add_argument("--seed", type=int, help="the run's seed (1-99999): the shuffle's, and the randomised "
                        "tests' (VEMPARISTO_TEST_SEED); default: from the commit")
    parser.add_argument("--no-shuffle", action="store_true", help="the programs' own order (the seed still goes to "
                        "the randomised tests)")
    parser.add_argument("--isolated", action="store_true", help="every test in a process of its own")
    parser.add_argument("--lenient", action="store_true",
                        help="a test that failed once in its program's process, and passed alone and when "
                             "the program ran again in the same order, is listed as a one-off and does not "
                             "fail the run (for local use)")
    parser.add_argument("--environment", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--web-environment", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--logs", metavar="FOLDER", help="where the logs and the groups' times go (default: "
                        "<build folder>/Testing/programs), for runs side by side on one tree")
    parser.add_argument("--print-seed", action="store_true",
                        help="print the seed the run would take (the one given, else the commit's) and run nothing")
    parser.add_argument("--group-limit", type=float, default=GROUP_LIMIT)
    parser.add_argument("--limit-scale", type=float, default=1.0,
                        help="multiplies each test's own time limit (a sanitizer build runs slower)")
    options = parser.parse_args()
    if options.print_seed:
        seed, origin = (options.seed, "given") if options.seed is not None else seed_from_commit()
        print(f"{seed} ({origin})")
        return 0
    take_stop_signals(lambda: ACTIVE and ACTIVE[0].hurry())
    try:
        return run_suite(options)
    except Interrupted as interruption:  # while no test ran: nothing to end
        print(f"\nrun-tests.py: the run was interrupted by {signal_name(-interruption.number)}", file=sys.stderr)
        return 128 + interruption.number


def run_suite(options):
    origin = "given"
    if options.seed is None:
        options.seed, origin = seed_from_commit()
    elif not 1 <= options.seed <= 99999:
        print("run-tests.py: a seed is from 1 to 99999 (GoogleTest's range)", file=sys.stderr)
        return 2
    build = Path(options.build).resolve()
    logs = Path(options.logs).resolve() if options.logs else build / "Testing" / "programs"
    logs.mkdir(parents=True, exist_ok=True)
    times_file = logs / "times.json"
    try:
        known_times = json.loads(times_file.read_text())
    except (OSError, ValueError):
        known_times = {}

    tests, disabled, not_run, refused = read_tests(build, options.tests_regex, set(options.program),
                                                   options.limit_scale)
    if refused:
        print("run-tests.py: these tests cannot be judged as ctest would judge them, so nothing runs:",
              file=sys.stderr)
        for line in refused:
            print(f"  {line}", file=sys.stderr)
        return 2
    if not tests and not not_run:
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
    order = (f"in the programs' own order, seed {options.seed} ({origin})" if options.no_shuffle else
             f"shuffled with seed {options.seed} ({origin})")
    print(f"{len(tests)} tests in {len(groups)} processes, {options.jobs} at a time, {order}", flush=True)

    # What the test processes leave behind comes back to the runner if a supervisor goes first.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    # Short: a socket's path (a session bus in a runtime folder) has at most 107 bytes.
    temporary = tempfile.gettempdir()
    parent = temporary if len(temporary) <= 40 else "/tmp"
    remove_folders_of_gone_runs(parent)
    with StopSignalsHeld():
        scratch = Path(tempfile.mkdtemp(prefix=f"vt-{os.getpid()}-{start_time(os.getpid()) or 0}-", dir=parent))
    bus, runner, interrupted, stopped = None, None, 0, 0
    started = time.monotonic()
    totals = Outcome()
    try:
        with StopSignalsHeld():
            bus = start_run_bus(scratch)
        runner = Runner(options, logs, scratch)
        ACTIVE.append(runner)
        run_all(runner, groups, totals, not_run, known_times, options.jobs)
    except Interrupted as interruption:
        interrupted = interruption.number
        if runner:
            stopped = runner.interrupt(interrupted)
            for worker in runner.workers:
                worker.join()
    finally:
        end_run_bus(bus)
        remove_tree(scratch)
    left = sweep(os.getpid())
    times_file.write_text(json.dumps(known_times, indent=1, sort_keys=True))
    if interrupted:
        print(f"\nrun-tests.py: the run was interrupted by {signal_name(-interrupted)}; it ended the test "
              f"processes still running ({stopped}) with what they had started and their session buses, and "
              "removed its folders" + (f"; it also ended {'; '.join(left)}" if left else ""),
              file=sys.stderr, flush=True)
        return 128 + interrupted
    if left:
        totals.failures.append(("(the run)", "processes were left running outside any test program's "
                                "supervision (ended by the runner): " + "; ".join(left)))

    minutes, seconds = divmod(int(time.monotonic() - started), 60)
    print(f"\n{len(totals.passed)} tests passed, {len(totals.failures)} failures, {len(totals.skipped)} skipped, "
          f"{len(disabled)} disabled, {len(totals.one_offs)} one-off, in {minutes} min {seconds:02d} s")
    for name, why in totals.failures:
        print(f"  failed: {name}: {why}")
    for name, why in totals.one_offs:
        print(f"  one-off: {name}: {why}")
    for name, why in sorted(totals.skipped):
        print(f"  skipped: {name}: {why}")
    for name in sorted(disabled):
        print(f"  disabled: {name}")
    what = "Seed" if options.no_shuffle else "Order: seed"
    print(f"{what} {options.seed} ({origin}); the same order again: {repeat_command(options)}")
    return 1 if totals.failures else 0


def run_all(runner, groups, totals, not_run, known_times, jobs):
    """Runs the groups, printing each one's outcome as it comes and adding it to totals."""
    for name, why in not_run:
        totals.failures.append((name, why))
        print(f"        FAILED {name}: {why}", flush=True)
    done = 0

    def report(group, outcome):
        nonlocal done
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

    run_groups(runner, groups, max(1, jobs), report)


if __name__ == "__main__":
    sys.exit(main())
