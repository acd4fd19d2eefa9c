#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Tests that need a display (web views)
# get a virtual one; every other test uses Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QTWEBENGINE_DISABLE_SANDBOX=1
jobs=$(nproc 2>/dev/null || echo 2)
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset dev -j "$jobs"
