#!/usr/bin/env bash
# The notice and yes/no boxes under a real window manager: a virtual X server
# and openbox of this run's own, the program on the X11 platform. Checked as
# the window manager sees the windows (xprop, xdotool):
#  - the box is transient for the window that opened it (not for the
#    program's leader window);
#  - it asks the window manager for no minimise, and a minimise request
#    leaves it shown (or brings it straight back);
#  - its opener minimised and activated again, the box is shown with it;
#  - it can then be activated and answered from the keyboard.
# Exits 77 (skipped) when the X server or the window manager cannot start.
# Usage: wm_boxes_test.sh PROGRAM
set -uo pipefail

program=$(realpath "${1:?usage: wm_boxes_test.sh PROGRAM}")
for tool in Xvfb openbox xdotool xprop xwininfo; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/wm_boxes.XXXXXX")
xvfb_pid= wm_pid= app_pid=
stop() {
  local pid
  for pid in "$app_pid" "$wm_pid" "$xvfb_pid"; do
    [[ -n "$pid" ]] || continue
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap stop EXIT
trap 'exit 1' INT TERM HUP

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Polls `$@` every tenth of a second for at most $1 seconds.
within() {
  local seconds=$1; shift
  local i
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# A display number of the server's own choosing: overlapping runs never meet.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! within 20 grep -q '^[0-9]' "$tmp/display"; then
  echo "SKIP: Xvfb did not start:"; cat "$tmp/xvfb.log"
  exit 77
fi
export DISPLAY=":$(head -1 "$tmp/display")"
echo "X server on $DISPLAY"

# openbox with its default configuration, not the account's.
HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
if ! within 20 wm_running; then
  echo "SKIP: openbox did not start:"; cat "$tmp/openbox.log"
  exit 77
fi

# The one visible client window titled $1 (decimal id), if any.
window_titled() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
# The window id a property holds (hex), e.g. WM_TRANSIENT_FOR.
window_prop() { xprop -id "$1" "$2" 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p'; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
not_viewable() { ! viewable "$1"; }
shown() { viewable "$1" && xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Normal'; }
active_is() { [[ $(xdotool getactivewindow 2>/dev/null) == "$1" ]]; }
answered() { grep -q "^$1\$" "$tmp/out"; }

for kind in notice question; do
  echo "--- $kind"
  : >"$tmp/out"
  (cd "$tmp" && QT_QPA_PLATFORM=xcb exec "$program" "$kind" >"$tmp/out" 2>"$tmp/err") &
  app_pid=$!

  opener= box=
  within 20 eval 'opener=$(window_titled "Box opener"); [[ -n $opener ]]' || fail "$kind: the opener never showed"
  within 20 eval 'box=$(window_titled "Message Box"); [[ -n $box ]]' || fail "$kind: the box never showed"
  if [[ -z "$opener" || -z "$box" ]]; then
    cat "$tmp/err"
    kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=
    continue
  fi

  # Transient for the opener itself, not for the program's leader window.
  owner=$(window_prop "$box" WM_TRANSIENT_FOR)
  leader=$(window_prop "$box" WM_CLIENT_LEADER)
  echo "opener $(printf 0x%x "$opener"), box $(printf 0x%x "$box"), transient for ${owner:-none}, leader ${leader:-none}"
  [[ -n "$owner" && $((owner)) -eq $opener ]] || fail "$kind: the box is transient for ${owner:-nothing}, not its opener"

  # The box asks the window manager for no minimise (its Motif functions,
  # flag 0x1, leave out 0x8); openbox lists the action anyway, so asked to
  # minimise the box it must stay or come back shown.
  motif=$(xprop -id "$box" _MOTIF_WM_HINTS 2>/dev/null | sed -n 's/.*= *//p')
  echo "motif hints: ${motif:-none}; allowed: $(xprop -id "$box" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | sed -n 's/.*= *//p')"
  IFS=', ' read -r mflags mfunctions _ <<<"$motif"
  [[ -n "$mflags" ]] && (( (mflags & 1) && !(mfunctions & 0x8) && !(mfunctions & 0x1) )) ||
    fail "$kind: the box does not ask to be kept from minimising (motif hints: ${motif:-none})"
  xdotool windowminimize "$box"
  within 2 not_viewable "$box" && echo "the minimised box was hidden for a moment"
  within 10 shown "$box" || fail "$kind: the box stayed minimised"

  # Its opener minimised (the window manager hides the box with it, or
  # refuses while the box is up) and then activated: both are shown.
  xdotool windowminimize "$opener"
  within 2 not_viewable "$box" && echo "the box was hidden with its opener"
  xdotool windowactivate "$opener" 2>/dev/null
  within 10 shown "$opener" || fail "$kind: the opener did not come back"
  within 10 shown "$box" || fail "$kind: the box did not come back with its opener"

  # Reachable: it takes the focus and the operator's key.
  xdotool windowactivate "$box" 2>/dev/null
  within 10 active_is "$box" || fail "$kind: the box could not be activated"
  expected=answered; [[ $kind == question ]] && expected="answered yes"
  within 10 eval 'xdotool key --clearmodifiers F10; within 2 answered "$expected"' ||
    fail "$kind: the box did not take the answer (out: $(cat "$tmp/out"))"
  within 10 eval '! kill -0 "$app_pid" 2>/dev/null' || fail "$kind: the program did not end after the answer"
  kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null; rc=$?
  app_pid=
  [[ $rc -eq 0 ]] || { fail "$kind: the program ended with $rc"; cat "$tmp/err"; }
done

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
