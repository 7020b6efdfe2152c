#!/bin/sh
# Runs a test program, with its arguments, under German (de_DE.UTF-8), whose
# decimal mark is a comma. The locale is compiled into a temporary folder
# from the system's locale sources, so the machine need not have it.
set -eu
dir=$(mktemp -d "${TMPDIR:-/tmp}/comma_locale.XXXXXX")
trap 'rm -rf "$dir"' EXIT INT TERM
# Warnings about the sources make the status 1; the compiled folder tells.
localedef -c -i de_DE -f UTF-8 "$dir/de_DE.UTF-8" >/dev/null 2>&1 || true
if [ ! -f "$dir/de_DE.UTF-8/LC_NUMERIC" ]; then
  echo "run_in_comma_locale: cannot compile de_DE.UTF-8 (package locales missing?)" >&2
  exit 1
fi
status=0
LOCPATH="$dir" LC_ALL=de_DE.UTF-8 "$@" || status=$?
exit "$status"
