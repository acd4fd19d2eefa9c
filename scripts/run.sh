#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, starts the demo school and the backend stand-in on 127.0.0.1
# and runs the app against them.
# The app uses the demo school unless a school was chosen in it before; set
# VEMPARISTO_DEFAULT_SCHOOL_URL yourself to point it elsewhere.
# Without a Google OAuth client (VEMPARISTO_GOOGLE_CLIENT_ID) the Google stand-in serves the
# sign-in page and Google Calendar with two sample calendars, so "Connect Google Calendar" works.
# The demo school listens on port 8742 (VEMPARISTO_DEMO_SCHOOL_PORT to change it) and keeps its
# sign-ins in ~/.local/state/vemparisto-demo-school/, so a second run finds the same school and the
# same session.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh vemparisto demo-school vemparisto-backend google-standin

build=build/dev
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

# Starts a stand-in in the background (its pid joins `pids`, so it stops with this script) and
# sets `address` from the line "listening on <address>" that it prints first, and `service_log`.
start_service() {
  local name=$1; shift
  service_log=$(mktemp "/tmp/vemparisto-$name.XXXXXX.log")
  "$@" >"$service_log" 2>&1 &
  pids+=($!)
  address=""
  for _ in $(seq 100); do
    address=$(grep -m1 -o 'listening on [^ ]*' "$service_log" | cut -d' ' -f3 || true)
    [ -n "$address" ] && return 0
    sleep 0.1
  done
  echo "==> $name did not start; see $service_log" >&2
  return 1
}

if [ -z "${VEMPARISTO_DEFAULT_SCHOOL_URL:-}" ]; then
  demo_state="${XDG_STATE_HOME:-$HOME/.local/state}/vemparisto-demo-school"
  mkdir -p "$demo_state"
  chmod 700 "$demo_state"
  start_service demo-school "$build/tools/demo-school/demo-school" --sessions-file "$demo_state/sessions.json"
  # A taken port or an unreadable sessions file: the demo school says what that means.
  grep '^demo-school:' "$service_log" >&2 || true
  export VEMPARISTO_DEFAULT_SCHOOL_URL=$address
  export VEMPARISTO_SCHOOL_SEARCH_URL="${VEMPARISTO_SCHOOL_SEARCH_URL:-$VEMPARISTO_DEFAULT_SCHOOL_URL}"
  echo "==> Demo school at $VEMPARISTO_DEFAULT_SCHOOL_URL"
fi

if [ -z "${VEMPARISTO_BACKEND_URL:-}" ]; then
  # The account and AI backend stand-in. Its AI answers come from the offline provider unless
  # VEMPARISTO_BACKEND_PROVIDER_URL names an OpenAI-compatible chat-completions address (the key is
  # read from the variable named by VEMPARISTO_BACKEND_PROVIDER_KEY_ENV, default OPENAI_API_KEY).
  backend_args=(--data "${VEMPARISTO_BACKEND_DATA:-$HOME/.local/share/Vemparisto-backend}" --port 0)
  if [ -n "${VEMPARISTO_BACKEND_PROVIDER_URL:-}" ]; then
    backend_args+=(--provider openai-compatible --provider-url "$VEMPARISTO_BACKEND_PROVIDER_URL"
                   --provider-model "${VEMPARISTO_BACKEND_PROVIDER_MODEL:-gpt-4o-mini}"
                   --provider-key-env "${VEMPARISTO_BACKEND_PROVIDER_KEY_ENV:-OPENAI_API_KEY}")
  fi
  start_service backend "$build/tools/backend/vemparisto-backend" "${backend_args[@]}"
  export VEMPARISTO_BACKEND_URL=$address
  echo "==> Backend stand-in at $VEMPARISTO_BACKEND_URL"
fi

if [ -z "${VEMPARISTO_GOOGLE_CLIENT_ID:-}" ]; then
  google_client=vemparisto-demo.apps.googleusercontent.com
  start_service google-standin "$build/tools/google-standin/google-standin" --client-id "$google_client"
  export VEMPARISTO_GOOGLE_CLIENT_ID=$google_client
  export VEMPARISTO_GOOGLE_AUTH_URL=$address/o/oauth2/v2/auth
  export VEMPARISTO_GOOGLE_TOKEN_URL=$address/token
  export VEMPARISTO_GOOGLE_REVOKE_URL=$address/revoke
  export VEMPARISTO_GOOGLE_API_URL=$address
  echo "==> Google stand-in at $address (sign in with \"Allow\" on its page)"
fi

# The browser engine refuses to run as root with its sandbox on (the app would say so and stop).
if [ "$(id -u)" = 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX+set}" ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  echo "==> Running as root: the browser engine's sandbox is off (QTWEBENGINE_DISABLE_SANDBOX=1); run as a normal user to keep it on"
fi

app=("$build/src/App/vemparisto" "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "==> No display found; running under a virtual one (xvfb-run)"
  app=(xvfb-run -a -s "-screen 0 1280x1024x24" "${app[@]}")
fi
"${app[@]}"
