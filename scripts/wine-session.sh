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

# This prefix's processes, one a line: "PID START PROGRAM", START being the
# process's start time (clock ticks since boot, which tells a reused PID
# apart) and PROGRAM its first argument: for a Windows program, the path Wine
# gives it (C:\windows\system32\services.exe); for Wine's own loader or
# server, their host path. Every process of the prefix carries its
# WINEPREFIX, the programs it starts included.
wine_session_processes() {
  local pid stat program
  for pid in $(pgrep -f 'wine|[.]exe' || true); do
    # Quietly past a process that ends meanwhile (the redirection's own
    # complaint comes before a later 2>/dev/null takes effect).
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    stat=$(cat 2>/dev/null "/proc/$pid/stat") || continue
    program=$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | head -n1) || continue
    # The fields after the command name's closing parenthesis start at the
    # third; the start time is the 22nd.
    echo "$pid $(awk '{print $20}' <<<"${stat##*) }") $program"
  done
}

# What a failed start leaves to go on: the desktop process's own words and
# the Wine processes still running.
wine_session_report() {
  echo "--- the desktop process said:" >&2
  tail -n 40 "$1/wine-desktop.log" >&2 2>/dev/null || true
  echo "--- this prefix's Wine processes:" >&2
  local pid
  for pid in $(wine_session_processes | cut -d' ' -f1); do
    ps -o pid=,etimes=,args= -p "$pid" 2>/dev/null | cut -c1-200 >&2 || true
  done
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
  # Xvfb takes the first free display number; one started at the same
  # moment as another (the window tests start theirs) may lose the number
  # and end, so it is started again.
  wine_session_display_file="$state/xvfb-display"
  local try
  for try in 1 2 3 4 5; do
    rm -f "$wine_session_display_file"
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$wine_session_display_file" 2>/dev/null &
    wine_session_xvfb_pid=$!
    for _ in $(seq 100); do
      [[ -s $wine_session_display_file ]] && break
      kill -0 "$wine_session_xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    [[ -s $wine_session_display_file ]] && break
    kill "$wine_session_xvfb_pid" 2>/dev/null || true
    wait "$wine_session_xvfb_pid" 2>/dev/null || true
    echo "Xvfb gave no display (try $try)" >&2
    ((try < 5)) || exit 1
  done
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
  # they would otherwise inherit and hold open. Now and then (seen once in a
  # dozen fresh prefixes started together) the desktop process hangs before
  # its first program; the whole server is then ended and started again.
  for try in 1 2 3; do
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -p
    "$wine64" cmd /c exit </dev/null >/dev/null 2>&1
    wine_session_keep_desktop "$state" && return 0
    echo "the Wine desktop did not come up (try $try of 3)" >&2
    wine_session_report "$state"
  done
  exit 1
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
  while ((tries < 20)); do
    (cd "$state" && exec "$wine64" explorer.exe /desktop cmd.exe /c "echo up>wine-desktop-up" </dev/null >>"$state/wine-desktop.log" 2>&1) &
    keeper=$!
    tries=$((tries + 1))
    for _ in $(seq 300); do
      [[ -s $flag ]] && break
      kill -0 "$keeper" 2>/dev/null || break
      sleep 0.1
    done
    if [[ -s $flag ]]; then
      rm -f "$flag"
      return 0
    fi
    # Alive but not up within 30 s: hung; the caller starts over.
    kill -0 "$keeper" 2>/dev/null && return 1
    wait "$keeper" 2>/dev/null || true
    echo "the Wine desktop process ended before the desktop was up (try $tries); starting it again" >&2
    sleep 0.5
  done
  return 1
}
