#!/usr/bin/env bash
# Starts the program from the build tree given as $1.
#
# With no further arguments it first starts the local OSCAR server of the test
# tools on a free loopback port (demo accounts 100001 and 100002, password
# "password") and points the program at it; the server ends with the program.
# Any further arguments go to the program as they are, e.g. a login server as
# host:port:  make run ARGS=login.example.net:5190
# OSCAR_ARGS holds switches for the local server, e.g. make run OSCAR_ARGS=--no-motd
# (no message of the day, as servers in use today) or OSCAR_ARGS=--silent-bos (a BOS
# server that answers nothing after its families: the log-in times out).
set -euo pipefail
build=${1:-build}; shift || true
prog="$build/app/VexICQTolvaner"
server="$build/tests/servers/oscar_server"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run: no display (DISPLAY and WAYLAND_DISPLAY are unset); the program needs a desktop session." >&2
  echo "run: it was built as $prog; start it from a desktop, or set QT_QPA_PLATFORM=offscreen to try it headless." >&2
  exit 1
fi

if (($# > 0)); then
  exec "$prog" "$@"
fi

if [[ ! -x "$server" ]]; then
  echo "run: the local OSCAR server was not built ($server); give a login server as host:port" >&2
  exit 1
fi
log="$build/oscar_server.log"
read -r -a server_args <<<"${OSCAR_ARGS:-}"
coproc SERVER { exec "$server" --login-port 0 "${server_args[@]}" 2>"$log"; }
server_pid=$SERVER_PID
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
if ! read -r -t 10 word login_port _ <&"${SERVER[0]}" || [[ "$word" != LISTENING ]]; then
  echo "run: the local OSCAR server did not start; see $log" >&2
  exit 1
fi
echo "run: local OSCAR server on 127.0.0.1:$login_port${OSCAR_ARGS:+ with $OSCAR_ARGS} (accounts 100001 and 100002, password \"password\"; log in $log)"
"$prog" "127.0.0.1:$login_port"
