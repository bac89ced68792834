# Sourced by the scripts that run Windows programs under Wine
# (scripts/test-windows.sh, scripts/test-installer.sh). wine_session_start
# PREFIX STATE_DIR sets up a private Wine prefix set to Windows 10, an Xvfb
# display of its own for whatever opens a window or a dialog, one persistent
# wineserver and one desktop process, so each program starts quickly and none
# of Wine's long-lived processes holds a program's output; everything it starts
# is ended when the calling script exits.

wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

wine_session_xvfb_pid=""
wine_session_display_file=""
wine_session_cleanup() {
  "$wineserver" -k 2>/dev/null || true
  if [[ -n $wine_session_xvfb_pid ]]; then
    kill "$wine_session_xvfb_pid" 2>/dev/null || true
    wait "$wine_session_xvfb_pid" 2>/dev/null || true
  fi
  [[ -z $wine_session_display_file ]] || rm -f "$wine_session_display_file"
}

# What a failed start leaves to go on: the desktop process's own words and
# the Wine processes still running.
wine_session_report() {
  echo "--- the desktop process said:" >&2
  tail -n 40 "$1/wine-desktop.log" >&2 2>/dev/null || true
  echo "--- Wine processes:" >&2
  ps -eo pid,etimes,args | grep -E '[w]ine|[.]exe' >&2 || true
}

# PREFIX: the Wine prefix (made when missing). STATE_DIR: where the display
# number is passed.
wine_session_start() {
  export WINEPREFIX=$1
  local state=$2
  export WINEARCH=win64
  export WINEDEBUG=-all
  # No Mono or Gecko installer prompts when the prefix is made, and no menu
  # entries on the host for shortcuts made inside the prefix.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  trap wine_session_cleanup EXIT

  # A display for the prefix's first start and for the programs, large
  # enough for the main window's 1400 by 900 client area (the system keeps a
  # window within the screen).
  wine_session_display_file="$state/xvfb-display"
  rm -f "$wine_session_display_file"
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$wine_session_display_file" 2>/dev/null &
  wine_session_xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s $wine_session_display_file ]] && break
    kill -0 "$wine_session_xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  [[ -s $wine_session_display_file ]] || { echo "Xvfb gave no display" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$wine_session_display_file")"

  if [[ ! -f $WINEPREFIX/fennic-win10.stamp ]]; then
    echo "making the Wine prefix $WINEPREFIX (Windows 10)"
    rm -rf "$WINEPREFIX"
    "$wine64" wineboot --init >/dev/null 2>&1
    # Windows 10 is Wine 8's default too; the prefix says so itself.
    "$wine64" reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1
    local version
    version=$("$wine64" reg query 'HKCU\Software\Wine' /v Version 2>/dev/null | tr -d '\r' | awk '/Version/ {print $3}' || true)
    # Until the server ends, the registry may not be on disk.
    "$wineserver" -w
    [[ $version == win10 ]] || { echo "the Wine prefix is not set to Windows 10 (got '$version')" >&2; exit 1; }
    touch "$WINEPREFIX/fennic-win10.stamp"
  fi
  # Wine's own services start with the first program and stay with the
  # server; they are started here, away from the callers' output pipes, which
  # they would otherwise inherit and hold open.
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -p
  "$wine64" cmd /c exit </dev/null >/dev/null 2>&1

  wine_session_keep_desktop "$state"
}

# The desktop process (explorer.exe /desktop): Wine starts one for the first
# program that needs the desktop window, and it takes that program's
# standard error along, so a test runner reading the program's output would
# wait for as long as the desktop lives. Left to itself it also ends a second
# after its last program and is started again by the next one. Started here
# instead, it stays for the whole session (its starter waits on it); it runs
# the flag command only once the desktop window is up, so no program after
# this starts a desktop of its own. A desktop process that finds the desktop
# already owned (by one that has not yet ended) ends at once without running
# its command; it is started again until it is the owner.
wine_session_keep_desktop() {
  local state=$1
  local flag="$state/wine-desktop-up" keeper tries=0
  rm -f "$flag" "$state/wine-desktop.log"
  while [[ ! -s $flag ]]; do
    (cd "$state" && exec "$wine64" explorer.exe /desktop cmd.exe /c "echo up>wine-desktop-up" </dev/null >>"$state/wine-desktop.log" 2>&1) &
    keeper=$!
    tries=$((tries + 1))
    for _ in $(seq 1200); do
      [[ -s $flag ]] && break
      kill -0 "$keeper" 2>/dev/null || break
      sleep 0.1
    done
    [[ -s $flag ]] && break
    if kill -0 "$keeper" 2>/dev/null; then
      echo "the Wine desktop did not start within 120 s" >&2
      wine_session_report "$state"
      exit 1
    fi
    wait "$keeper" 2>/dev/null || true
    echo "the Wine desktop process ended before the desktop was up (try $tries); starting it again" >&2
    if ((tries >= 50)); then
      echo "the Wine desktop did not start: $tries desktop processes ended without owning it" >&2
      wine_session_report "$state"
      exit 1
    fi
    sleep 0.5
  done
  rm -f "$flag"
}
