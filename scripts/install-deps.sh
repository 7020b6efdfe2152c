#!/usr/bin/env bash
# Installs, with apt-get, only the Debian packages that the build, the tests
# and the benchmarks need and that are not yet on this machine. Safe to run
# again: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  # toolchain and build
  g++ make cmake ninja-build ccache pkg-config
  # libraries
  qt6-base-dev libqt6printsupport6 libgl-dev libjpeg62-turbo-dev
  # the printers' paper bins (input slots) from CUPS
  libcups2-dev
  # the print tests read the printed PDF files back with Poppler; pdftoppm
  # (poppler-utils) turns them into images to look at
  libpoppler-cpp-dev poppler-utils
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # peers of the engine's benchmarks
  libsqlite3-dev liblmdb-dev
  # the grid's office exchange: workbooks (libxlsxwriter writes, libzip and
  # expat read), documents (libzip), databases through unixODBC with the
  # drivers for SQLite and Access files (both register themselves with the
  # driver manager when installed)
  libxlsxwriter-dev libzip-dev libexpat1-dev unixodbc-dev odbcinst libsqliteodbc odbc-mdbtools
  # the database tests start a PostgreSQL server of their own (under the
  # package's "postgres" account when run as root) and reach it through its
  # ODBC driver; psql is the independent reader of its values
  postgresql odbc-postgresql
  # the independent readers and writers of the office exchange's tests, and
  # the reader of the grid's HTML and XML exports in theirs; gnumeric's
  # ssconvert is the second reader (and the maker) of workbooks
  python3 python3-openpyxl python3-docx gnumeric
  # fonts for the offscreen platform: metric-compatible stand-ins for the
  # faces the windows name (Times New Roman, Arial, Tahoma)
  fonts-liberation fonts-dejavu-core fonts-wine fontconfig
  # the boxes' test under a real window manager: a virtual X server, openbox,
  # and xdotool/xprop/xwininfo (x11-utils) to look at and drive the windows
  xvfb openbox xdotool x11-utils
  # locale sources (localedef): the tests compile a German locale from them
  locales
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing missing packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install-deps: not root and no sudo; cannot install: ${missing[*]}" >&2
  echo "install-deps: run this script as root, or install the packages above by hand" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive

# A fresh machine often runs its own package updates at boot, and another
# install may be under way: while another process holds one of the package
# manager's locks (the dpkg frontend lock, the lists lock, the archives
# lock), apt-get is run again, each time waiting up to 30 s for the lock
# itself, up to VEX_APT_LOCK_WAIT seconds in all (default 900), with a
# message, before the script fails.
lock_wait=${VEX_APT_LOCK_WAIT:-900}
[[ "$lock_wait" =~ ^[0-9]+$ ]] || {
  echo "install-deps: VEX_APT_LOCK_WAIT must be a number of seconds, not '$lock_wait'" >&2
  exit 1
}
apt_get() {
  local deadline=$((SECONDS + lock_wait)) err rc timeout=0 started
  err=$(mktemp)
  while :; do
    rc=0
    started=$SECONDS
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$timeout" "$@" 2>"$err" || rc=$?
    if ((rc == 0)) || ! grep -qiE 'could not (get|open) lock|unable to (acquire|lock)' "$err"; then
      cat "$err" >&2
      rm -f "$err"
      return "$rc"
    fi
    if ((SECONDS >= deadline)); then
      cat "$err" >&2
      echo "install-deps: the package manager stayed busy (another process held its lock) for" \
        "${lock_wait} s; run this again once it is done, or set VEX_APT_LOCK_WAIT to wait longer" >&2
      rm -f "$err"
      return "$rc"
    fi
    # Not every lock is waited for by apt-get itself (the lists lock is not).
    if ((timeout > 0 && SECONDS - started < timeout && SECONDS + 5 < deadline)); then sleep 5; fi
    echo "install-deps: the package manager is busy (another process holds its lock); waiting for it," \
      "$((deadline - SECONDS)) s at most" >&2
    timeout=$((deadline - SECONDS))
    ((timeout <= 30)) || timeout=30
  done
}

if ! apt_get update -qq; then
  echo "install-deps: 'apt-get update' failed; check the network and /etc/apt/sources.list" >&2
  exit 1
fi
if ! apt_get install -y -qq --no-install-recommends "${missing[@]}"; then
  echo "install-deps: 'apt-get install' failed for: ${missing[*]}" >&2
  echo "install-deps: see the apt-get messages above for the package that could not be installed" >&2
  exit 1
fi
echo "install-deps: done"
