#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Rich-message page libraries: installs marked, KaTeX (with its fonts) and DOMPurify from npm into
# build/assets/render-npm/ (ignored). CMake compiles the files it needs into the app's resources,
# so nothing is fetched when a message is shown. Quick when done.
set -euo pipefail
cd "$(dirname "$0")/../.."

npm_dir=build/assets/render-npm
packages=(marked@12.0.0 katex@0.16.9 dompurify@3.5.1)

# $1 is name@version.
installed() {
  local manifest="$npm_dir/node_modules/${1%@*}/package.json"
  [ -f "$manifest" ] && [ "$(node -p "require('./$manifest').version")" = "${1##*@}" ]
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "Installing ${missing[*]}"
mkdir -p "$npm_dir"
[ -f "$npm_dir/package.json" ] || echo '{"private": true}' > "$npm_dir/package.json"
# --ignore-scripts: only the packages' files are used, nothing from them runs here.
npm install --prefix "$npm_dir" --no-audit --no-fund --ignore-scripts --save-exact "${packages[@]}"
