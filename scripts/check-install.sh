#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build (scripts/check-install.sh build/dev, or a static build's folder) into a
# temporary prefix, validates the desktop entry and the AppStream metainfo there, and starts the
# installed program on a virtual display until its first screen is drawn. The program must need
# nothing from the build or source tree. With VEMPARISTO_SCREENSHOT_DIR set, the screen is kept
# there as installed-first-screen.png. It also configures a tree while the word vectors are
# missing, as a tree configured before the set-up is: installing it fails and says why, and once
# the file is there the same tree installs it.
set -euo pipefail
build=$(realpath "${1:?usage: scripts/check-install.sh <build folder>}")
source_dir=$(realpath "$(dirname "$0")/..")
app_id=com.vemparisto.Vemparisto
# A folder of this run's own, removed however it ends; one a killed run left goes at the next run.
source "$source_dir/tests/support/owned-folder.sh"
work=$(owned_folder vemparisto-install)
prefix=$work/prefix
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
remove_on_end cleanup
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
program=$prefix/bin/vemparisto
[ -x "$program" ] || fail "no program at $program"
for file in share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
            share/icons/hicolor/scalable/apps/$app_id.svg share/vemparisto/embeddings-glove100-pca64.bin; do
  [ -f "$prefix/$file" ] || fail "missing $file"
done
desktop-file-validate "$prefix/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.log" \
  || { cat "$work/appstream.log" >&2; fail "metainfo does not validate"; }

# Nothing may be loaded from the build tree: the RPATH names the prefix only.
if readelf -d "$program" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
  fail "the installed program's RPATH points into $build"
fi
libraries=$(ldd "$program")
if grep -qF -e "$build" -e "$source_dir" <<<"$libraries"; then fail "loads from the build tree: $libraries"; fi
if grep -q "not found" <<<"$libraries"; then fail "missing libraries: $libraries"; fi

# A tree configured before the set-up made the word vectors: whether they are there is decided
# when installing.
vectors=$work/later/embeddings-glove100-pca64.bin
cmake -S "$source_dir" -B "$work/early" -G Ninja -DVEMPARISTO_BUILD_TESTS=OFF \
  -DVEMPARISTO_WORD_VECTORS="$vectors" >"$work/early-configure.log" 2>&1 \
  || { cat "$work/early-configure.log" >&2; fail "a tree without the word vectors does not configure"; }
if cmake --install "$work/early" --component word-vectors --prefix "$work/early-prefix" >"$work/early-install.log" 2>&1; then
  fail "installing without the word vectors succeeded"
fi
# CMake wraps the message's lines.
tr -s ' \n' ' ' <"$work/early-install.log" | grep -q "The word vectors are missing .* run scripts/setup.sh" \
  || { cat "$work/early-install.log" >&2; fail "installing without the word vectors does not say why"; }
mkdir -p "$(dirname "$vectors")"
cp "$prefix/share/vemparisto/embeddings-glove100-pca64.bin" "$vectors"
cmake --install "$work/early" --component word-vectors --prefix "$work/early-prefix" >"$work/early-install.log" 2>&1 \
  || { cat "$work/early-install.log" >&2; fail "a tree configured before the set-up does not install the word vectors"; }
cmp -s "$vectors" "$work/early-prefix/share/vemparisto/embeddings-glove100-pca64.bin" \
  || fail "a tree configured before the set-up installs other word vectors"

# A virtual display whose frame buffer is a file we can read.
mkdir -p "$work/fb" "$work/runtime" "$work/data" "$work/config" "$work/home"
chmod 700 "$work/runtime"
# Mesa keeps its shader cache in XDG_CACHE_HOME, else in the home folder the password database names
# (not $HOME): the display's and the program's caches are the check's own.
HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" \
  Xvfb -displayfd 3 -screen 0 1280x900x24 -fbdir "$work/fb" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

# Started from elsewhere, so nothing is found beside the working folder either, and with a home
# folder of its own (its caches go with the check; its cache folder named as the home folder
# implies, for Mesa).
(cd "$work" && env -u VEMPARISTO_EMBEDDINGS_FILE -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME \
   DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" \
   XDG_RUNTIME_DIR="$work/runtime" VEMPARISTO_DATA_DIR="$work/data" VEMPARISTO_CONFIG_DIR="$work/config" \
   QTWEBENGINE_DISABLE_SANDBOX=1 "$program" --uitesting >"$work/app.log" 2>&1) &
app=$!
pids+=($app)

# The first screen is drawn once the display shows more than a plain background: text and
# controls bring many shades.
shot=${VEMPARISTO_SCREENSHOT_DIR:+$VEMPARISTO_SCREENSHOT_DIR/installed-first-screen.png}
drawn=""
for _ in $(seq 1200); do
  kill -0 "$app" 2>/dev/null || { cat "$work/app.log" >&2; fail "the installed program exited before its first screen"; }
  if python3 "$source_dir/scripts/xwd-screen.py" "$work/fb/Xvfb_screen0" ${shot:+"$shot"}; then drawn=1; break; fi
  sleep 0.1
done
[ -n "$drawn" ] || { cat "$work/app.log" >&2; fail "no screen was drawn"; }
echo "check-install: $(basename "$build") installs and starts to its first screen"
