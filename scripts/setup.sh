#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing on a Debian 12 machine (apt packages, npm assets), then configures and
# builds the dev preset (all of it, or only the targets named as arguments; --no-build skips it).
# Safe to run again: it installs and rebuilds only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
while read -r package; do
  [ -z "$package" ] && continue
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done < <(grep -v '^#' scripts/packages.txt)
# Node.js and npm for the bundled web assets; a machine may already have them from elsewhere.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ "${#missing[@]}" -gt 0 ]; then
  echo "==> Installing ${#missing[@]} Debian packages: ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

# Per-area asset steps (npm packages, converted data files), in name order.
for step in scripts/setup.d/*.sh; do
  [ -e "$step" ] || continue
  echo "==> $(basename "$step")"
  bash "$step"
done

if [ "${1:-}" != "--no-build" ]; then
  echo "==> Building"
  # ccache, when the machine has it, keeps a second build of unchanged sources short.
  launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake --preset dev "${launcher[@]}" >/dev/null
  if [ "$#" -gt 0 ]; then
    cmake --build --preset dev --target "$@"
  else
    cmake --build --preset dev
  fi
fi
