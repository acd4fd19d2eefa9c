# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# A temporary folder of a test script's own, which goes with the script however it ends. Sourced:
#
#   source tests/support/owned-folder.sh
#   work=$(owned_folder <stem>)          # <TMPDIR>/<stem>-<pid>-<start>-XXXXXX
#   remove_on_end cleanup                # runs cleanup (which removes $work) at the end, a stop too
#
# The folder's name holds the script's pid and the time it started, so the next run of the same
# script removes the folders of runs that are gone (a test past ctest's limit is killed, and runs no
# trap), and never the folder of a run that still goes on: a pid another process took since has
# another start time.

# process_start <pid>: when the process started (clock ticks since the machine's start), while it
# runs; nothing when it has ended (a process whose threads have all ended, which its parent has not
# yet reaped, too).
process_start() {
  local stat fields thread
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  read -r -a fields <<<"${stat##*) }"
  for thread in "/proc/$1/task/"*/stat; do
    stat=$(cat "$thread" 2>/dev/null) || continue
    stat=${stat##*) }
    case "${stat%% *}" in
      Z | X) ;;
      *) echo "${fields[19]}"; return 0 ;;
    esac
  done
}

# owned_folder <stem>: removes the folders of <stem> whose run is gone, then makes one for this
# script and prints its path.
owned_folder() {
  local stem=$1 parent=${TMPDIR:-/tmp} folder name me
  me=$(process_start $$)
  # Without /proc no run can be told from a gone one: nothing is removed.
  if [ -n "$me" ]; then
    for folder in "$parent/$stem"-*; do
      name=${folder##*/}
      [[ $name =~ ^$stem-([0-9]+)-([0-9]+)-[A-Za-z0-9]{6}$ ]] || continue
      if [ ! -d "$folder" ] || [ -L "$folder" ] || [ ! -O "$folder" ]; then continue; fi
      [ "$(process_start "${BASH_REMATCH[1]}")" = "${BASH_REMATCH[2]}" ] && continue
      chmod -R u+rwx "$folder" 2>/dev/null
      rm -rf "$folder"
    done
  fi
  mktemp -d "$parent/$stem-$$-${me:-0}-XXXXXX"
}

# remove_on_end <function>: runs the function when the script ends, whether by itself or by
# SIGINT, SIGTERM or SIGHUP; after a signal the script then ends by that signal, as it would have
# without the trap. (A shell runs a trap once the command in the foreground has ended.)
remove_on_end() {
  local signal
  # shellcheck disable=SC2064 # the function's name is fixed now
  trap "$1" EXIT
  for signal in INT TERM HUP; do
    # shellcheck disable=SC2064
    trap "trap - EXIT $signal; $1; kill -$signal \$\$" "$signal"
  done
}
