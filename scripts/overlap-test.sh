#!/usr/bin/env bash
# The whole test suite (`make test`) while the program runs on this machine
# and while a second run of the database and application tests overlaps it.
# Every database lives in its own folder and its shared objects are named
# after its file, so none of these may notice the others. Afterwards nothing
# in /dev/shm that was not there before may be left unused by any process.
#
# Usage: scripts/overlap-test.sh [build folder]   (built already: make build)
set -euo pipefail
build=${1:-build}
root=$(pwd)
prog="$root/$build/app/VexICQTolvaner"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

work=$(mktemp -d)
prog_pid=
overlap_pid=
stem=
# Ends the program; a killed program leaves its objects, and nothing else
# uses their names.
stop_program() {
  [[ -n "$prog_pid" ]] && kill -9 "$prog_pid" 2>/dev/null && wait "$prog_pid" 2>/dev/null || true
  prog_pid=
  [[ -n "$stem" ]] && rm -f /dev/shm/"$stem".* /dev/shm/sem."$stem".* || true
}
cleanup() {
  [[ -n "$overlap_pid" ]] && kill "$overlap_pid" 2>/dev/null || true
  stop_program
  rm -rf "$work"
}
trap cleanup EXIT

# What any process has open or mapped in /dev/shm.
shm_in_use() {
  {
    cat /proc/[0-9]*/maps 2>/dev/null | grep -o '/dev/shm/[^ ]*' || true
    find /proc/[0-9]*/fd -maxdepth 1 -type l -lname '/dev/shm/*' -printf '%l\n' 2>/dev/null || true
  } | sed 's|^/dev/shm/||; s| (deleted)$||' | sort -u
}

shm_before=$(ls /dev/shm | sort)

# The program in a folder of its own, its login server a loopback port where
# nothing listens. It is up once it has mapped its database.
mkdir "$work/program"
(cd "$work/program" && exec "$prog" 127.0.0.1:9) >"$work/program.log" 2>&1 &
prog_pid=$!
for _ in $(seq 300); do
  stem=$(grep -o 'VexICQTolvaner-[0-9a-f]\{12\}' "/proc/$prog_pid/maps" 2>/dev/null | head -n 1 || true)
  [[ -n "$stem" ]] && break
  kill -0 "$prog_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$stem" ]]; then
  echo "overlap: the program did not open its database" >&2
  cat "$work/program.log" >&2
  exit 1
fi
echo "overlap: the program runs (pid $prog_pid, shared objects $stem.*)"

mkdir "$work/overlap"
(cd "$work/overlap" &&
  "$root/$build/tests/engine270/engine270_tests" --gtest_brief=1 &&
  "$root/$build/tests/app/app_tests" --gtest_brief=1) >"$work/overlap.log" 2>&1 &
overlap_pid=$!

make test BUILD="$build"

status=0
wait "$overlap_pid" || status=$?
overlap_pid=
if ((status != 0)); then
  echo "overlap: the second run of the database and application tests failed" >&2
  cat "$work/overlap.log" >&2
  exit 1
fi
echo "overlap: the second run of the database and application tests passed"

if ! kill -0 "$prog_pid" 2>/dev/null; then
  echo "overlap: the program ended while the tests ran" >&2
  cat "$work/program.log" >&2
  exit 1
fi
stop_program

left=$(comm -13 <(echo "$shm_before") <(ls /dev/shm | sort) | comm -23 - <(shm_in_use) || true)
if [[ -n "$left" ]]; then
  echo "overlap: the tests left these in /dev/shm, used by no process:" >&2
  echo "$left" >&2
  exit 1
fi
echo "overlap: nothing of the tests is left in /dev/shm"
