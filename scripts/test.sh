#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test. Tests that need a display (web views)
# get a virtual one; every other test uses Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Every file says its licence (REUSE); a file without one fails the run.
reuse lint --quiet || { reuse lint | tail -n 40; exit 1; }
# The desktop entry and the AppStream metainfo as the desktops and software centres read them.
desktop-file-validate data/com.vemparisto.Vemparisto.desktop
appstreamcli validate --no-net data/com.vemparisto.Vemparisto.metainfo.xml
export QTWEBENGINE_DISABLE_SANDBOX=1
# Two programs per core: much of a program's time is waiting (for a stand-in's reply, a frame, a
# timer), and the suite holds on a machine loaded beyond its cores (docs/testing.md). On two
# cores this took the tests from 11 to under 8 minutes.
jobs=$((2 * $(nproc 2>/dev/null || echo 1)))
# Every test ctest knows, each test program run as one process in a shuffled order (its start-up
# costs more than most of its tests), under a session bus of the run's own, each process in fresh
# folders of its own; a crash, a hang, a test past its limit, a process left running and any test
# that fails in any process fails the run, even one that then passes alone and again; the summary
# names each skipped test with its reason (docs/testing.md).
# `ctest --preset dev` and `scripts/run-tests.py build/dev --isolated` run one process per test.
xvfb-run -a -s "-screen 0 1280x1024x24" python3 scripts/run-tests.py build/dev -j "$jobs"
