#!/bin/sh
# Runs Headsweep in real terminal emulators under Xvfb, typed at with synthetic key presses
# (XTEST) and read from screenshots: xterm with Debian's own resources, as TERM=xterm-256color,
# as its default TERM=xterm (eight colours) and as TERM=xterm-mono (no colours, no dim). Each window is recognised by its text, read
# back from the pixels with glyphs the same terminal drew first, and each text colour pair on it
# must have at least the contrast the same pair has on a PC's VGA. Ends with "N passed, N failed".
#
# REALTERM_TERMINALS: the configurations (default "xterm-256color xterm xterm-mono"; also urxvt, kitty,
# tmux and screen, those two inside xterm). REALTERM_OUT keeps the screenshots and texts;
# HDSWEEP_PROGRAM runs another build of the program.
# Checks listed in tests/realterm/known_faults are expected to fail: they print XFAIL, and
# count as failed the moment they pass (XPASS), so the list can only shrink.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
out=${REALTERM_OUT:-$build/realterm-out}
configs=${REALTERM_TERMINALS:-xterm-256color xterm xterm-mono}
known=$top/tests/realterm/known_faults
start=$(date +%s)

set=realterm
for c in $configs; do case $c in xterm*) ;; *) set=realterm-more ;; esac; done
if ! "$top/scripts/deps.sh" $set >/dev/null; then
  echo "SKIP: the real-terminal checks need the packages of 'scripts/deps.sh $set' (root installs them)"
  exit 0
fi
BUILD_DIR=$build HDSWEEP_DEPS=$set HDSWEEP_TARGETS="hdsweep hs_screen_pixels" "$top/scripts/build.sh" -DHDSWEEP_TESTS=ON >/dev/null ||
  { echo "FAIL: the program or the pixel reader did not build"; exit 1; }
px=$build/tests/hs_screen_pixels
prog=${HDSWEEP_PROGRAM:-$build/hdsweep}
rm -rf "$out"
mkdir -p "$out"

# A private display; the number is free when no lock file names it.
d=90
while [ -e /tmp/.X$d-lock ] || [ -e /tmp/.X11-unix/X$d ]; do d=$((d + 1)); done
Xvfb :$d -screen 0 1280x1024x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=:$d
i=0
until xdpyinfo >/dev/null 2>&1; do
  i=$((i + 1))
  if [ $i -gt 100 ] || ! kill -0 $xvfb 2>/dev/null; then
    echo "SKIP: Xvfb did not start on this machine ($(tail -n 1 "$out/xvfb.log"))"
    exit 0
  fi
  sleep 0.1
done
trap 'kill $xvfb 2>/dev/null' EXIT

passed=0
failed=0
# check NAME OK-STATUS [DETAIL]
check() {
  if grep -qxF "$1" "$known" 2>/dev/null; then
    if [ "$2" = 0 ]; then
      echo "XPASS $1 (it works now: take it out of tests/realterm/known_faults)"
      failed=$((failed + 1))
    else
      echo "XFAIL $1${3:+: $3}"
      passed=$((passed + 1))
    fi
  elif [ "$2" = 0 ]; then
    echo "ok    $1"
    passed=$((passed + 1))
  else
    echo "FAIL  $1${3:+: $3}"
    failed=$((failed + 1))
  fi
}

# The terminal's window, the last screenshot ($ppm) and its text ($txt).
win=
n=0
shot() {
  n=$((n + 1))
  ppm=$out/$cfg-$n.ppm
  txt=$out/$cfg-$n.txt
  eval "$(xdotool getwindowgeometry --shell "$win" 2>/dev/null)"
  xwd -silent -root | convert xwd:- -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$ppm" 2>/dev/null
  [ -f "$out/$cfg.cal" ] && "$px" text "$ppm" "$out/$cfg.cal" >"$txt" 2>/dev/null
  return 0
}
# see TEXT [SECONDS]: waits until the screen shows TEXT.
see() {
  t=$(( $(date +%s) + ${2:-5} ))
  while :; do
    shot
    grep -qF -- "$1" "$txt" && return 0
    [ "$(date +%s)" -ge $t ] && return 1
    sleep 0.1
  done
}
gone() {
  t=$(( $(date +%s) + ${2:-5} ))
  while :; do
    shot
    grep -qF -- "$1" "$txt" || return 0
    [ "$(date +%s)" -ge $t ] && return 1
    sleep 0.1
  done
}
key() { xdotool key --delay 30 "$@"; sleep 0.2; }
# click TEXT: a mouse click on the first cell of TEXT as the last screenshot shows it.
click() {
  pos=$(awk -v s="$1" '{ i = index($0, s); if (i) { print NR - 1, i - 1; exit } }' "$txt")
  [ -n "$pos" ] || return 1
  set -- $pos
  eval "$(sed -n 's/^grid \([0-9]*\) \([0-9]*\) \([0-9]*\) \([0-9]*\)$/gx=\1 gy=\2 gw=\3 gh=\4/p' "$out/$cfg.cal")"
  xdotool mousemove --window "$win" $((gx + $2 * gw + gw / 2)) $((gy + $1 * gh + gh / 2)) click 1
  sleep 0.3
}
# esc_closes NAME: Esc closes the window NAME and the main window shows. Where the terminal holds
# the Esc (GNU screen, README), the next key lets it through: F12, which does nothing.
esc_closes() {
  key Escape
  see "Press F1 for Help" 3
  check "$cfg: Esc closes the $1" $?
  grep -qF "Press F1 for Help" "$txt" || { key F12; see "Press F1 for Help" 3; }
}
# colours NAME: every text colour pair on the last screenshot against the VGA's contrast, a
# check where the terminal has 256 colours (the program draws the VGA's own there), a
# measurement in $out/*.pairs elsewhere.
colours() {
  "$px" pairs "$ppm" "$out/$cfg.cal" >"$out/$cfg-$1.pairs"
  st=$?
  cp "$ppm" "$out/$cfg-$1.ppm"
  case $cfg in
    xterm | xterm-mono | screen) return 0 ;;
  esac
  check "$cfg: $1: every text colour pair reads at least as well as on a VGA" $st \
    "$(grep '^LOW' "$out/$cfg-$1.pairs" | head -n 3 | tr '\n' ';')"
}

# start: the terminal with the calibration screen, then the program once Enter is pressed.
start() {
  home=$out/$cfg-home
  rm -rf "$home"
  mkdir -p "$home"
  cp "$top/data/hdsweep.hlp" "$home/"
  inner="cd '$home'; '$px' calibration-screen; read x; HDSWEEP_HOME='$home' '$prog'; echo \$? >'$home/status'"
  case $cfg in
    xterm-256color) xterm -tn xterm-256color -geometry 80x25+0+0 -T hdsweep-check -e sh -c "$inner" & ;;
    xterm) xterm -geometry 80x25+0+0 -T hdsweep-check -e sh -c "$inner" & ;;
    xterm-mono) xterm -tn xterm-mono -geometry 80x25+0+0 -T hdsweep-check -e sh -c "$inner" & ;;
    urxvt) urxvt -geometry 80x25+0+0 -title hdsweep-check -e sh -c "$inner" & ;;
    kitty) LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o remember_window_size=no -o initial_window_width=80c \
             -o initial_window_height=25c --title hdsweep-check sh -c "$inner" >"$out/kitty.log" 2>&1 & ;;
    tmux) xterm -tn xterm-256color -geometry 80x25+0+0 -T hdsweep-check -e tmux -L realterm -f /dev/null \
            new-session "tmux set -g status off; tmux set -g set-titles off; $inner" & ;;
    screen) xterm -tn xterm-256color -geometry 80x25+0+0 -T hdsweep-check -e screen -S hdsweep-check -c /dev/null \
              sh -c "$inner" & ;;
  esac
  term=$!
  win=$(xdotool search --sync --limit 1 --name '^hdsweep-check$' 2>/dev/null | head -n 1)
  [ -n "$win" ] || return 1
  xdotool windowfocus --sync "$win" 2>/dev/null
  xdotool mousemove --window "$win" 10 10
  sleep 1
  shot
  "$px" calibrate "$ppm" "$out/$cfg.cal" >/dev/null || return 1
  key Return
}

today=$(LC_ALL=C date '+%B %-d, %Y')
for cfg in $configs; do
  echo "== $cfg"
  n=0
  # What only a running progress window shows: its Cancel Operation button. Without colours the
  # focused caption is in reverse video with its access letter underlined, a glyph the reader
  # has not learnt, so only the rest of the caption and its focus frame are looked for there.
  running="Cancel Operation"
  [ $cfg = xterm-mono ] && running="peration ║"
  if ! start; then
    check "$cfg: the terminal starts and shows the calibration screen" 1
    kill $term 2>/dev/null
    continue
  fi
  see "Current  Date: $today" 10
  check "$cfg: the main window shows" $?
  colours "main window"

  # A message window: the log's, before there is a log.
  key F2
  see "has not been created yet" 3
  check "$cfg: F2 before the first run shows the LOG View Error window" $?
  colours "message"
  grep -qF "has not been created yet" "$txt" && key Return
  see "Press F1 for Help" 3

  # The mouse, before any Esc: GNU screen would hold one until the click (README).
  click Help
  see "│ About    │" 2
  check "$cfg: a click on Help opens the Help menu" $?
  key Return
  see "REPORTING BUGS" 3
  check "$cfg: Enter on About shows the About window" $?
  colours "About"
  key Return
  see "Press F1 for Help" 3

  # The menus: Alt+letter, or a click on the title where Alt does nothing.
  for m in C:Clean:"│ Drive A │" V:View:"View Log  F2" H:Help:"│ About    │"; do
    letter=${m%%:*}
    rest=${m#*:}
    title=${rest%%:*}
    item=${rest#*:}
    key "alt+$(echo "$letter" | tr A-Z a-z)"
    see "$item" 2
    check "$cfg: Alt+$letter opens the $title menu" $?
    grep -qF -- "$item" "$txt" || { click "$title" && see "$item" 2; }
    colours "$title menu"
    grep -qF -- "$item" "$txt" && key Escape
    gone "$item" 2
  done

  # Drive A: Alt+A, or Tab to its button and Enter.
  key alt+a
  see "Ready to Clean drive" 3
  check "$cfg: Alt+A opens drive A's cleaning prompt" $?
  grep -qF "Ready to Clean drive" "$txt" || { key Tab Return; see "Ready to Clean drive" 3; }
  colours "cleaning prompt"
  key Return
  see "Percent Done:" 3
  check "$cfg: OK opens the progress window" $?
  colours "progress window"
  # The Clean button's frame (it is the narrower of the two).
  clean_frame="(┌─────────────────┐|╔═════════════════╗) "
  grep -qE "$clean_frame" "$txt"
  frame_before=$?
  # Alt+C starts the run (Enter on the Clean button where Alt does nothing), Alt+O stops it;
  # a stopped run records nothing.
  key alt+c
  see "$running" 3
  check "$cfg: Alt+C starts the run" $?
  grep -qF "$running" "$txt" || { key Return; see "$running" 3; }
  colours "progress window running"
  if [ $cfg = xterm-mono ]; then
    # Without colours or dim the disabled Clean button keeps its caption and loses its frame.
    ! grep -qE "$clean_frame" "$txt" && [ $frame_before = 0 ] && grep -q "  Clean  " "$txt"
    check "$cfg: the Clean button a run disables looks disabled" $?
  fi
  key alt+o
  gone "$running" 4
  stopped=$?
  [ $stopped = 0 ] && [ ! -e "$home/hdsweep.log" ]
  check "$cfg: Alt+O stops the run, and nothing is recorded" $?
  if [ $stopped != 0 ]; then
    key Escape
    gone "$running" 4
  fi
  grep -qF "Percent Done:" "$txt" && key Escape
  see "Press F1 for Help" 3

  # Two impatient Esc within one second of a run: the first stops it at the end of its second
  # and the progress window closes; the second belongs to that window, and the main window
  # stays. Both go just after a second's turn (the time left has just changed), so they fall in
  # one second of the run.
  key alt+a
  see "Ready to Clean drive" 3 && key Return
  see "Percent Done:" 3 && key alt+c
  if see "$running" 3 && see "Left: 29" 3; then
    xdotool key --delay 100 Escape Escape
    gone "Percent Done:" 4
    closed=$?
    sleep 1.5
    shot
    grep -qF "Press F1 for Help" "$txt" && [ $closed = 0 ] && [ ! -e "$home/status" ] && [ ! -e "$home/hdsweep.log" ]
    check "$cfg: two Esc in one second stop the run and leave the main window open" $? \
      "$( [ -e "$home/status" ] && echo "the program ended"; [ -e "$home/hdsweep.log" ] && echo "a run was recorded")"
  else
    check "$cfg: two Esc in one second stop the run and leave the main window open" 1 "the run did not start"
  fi
  if [ -e "$home/status" ]; then
    kill $term 2>/dev/null
    [ $cfg = tmux ] && tmux -L realterm kill-server 2>/dev/null
    continue
  fi
  grep -qF "Percent Done:" "$txt" && key Escape
  see "Press F1 for Help" 3

  # A whole run of two seconds to its Log Note, with a note of letters Alt would take.
  key Tab Return
  see "Ready to Clean drive" 3
  key Return
  see "Percent Done:" 3
  key Tab Tab
  i=2
  while [ $i -lt 30 ]; do xdotool key Up; i=$((i + 1)); done
  see "Total Time: 2 Seconds" 3
  check "$cfg: the scroll bar sets a two-second run" $?
  key Tab Return
  see "Enter a message for the LOG" 12
  check "$cfg: the run ends in the Log Note window" $?
  colours "log note"
  xdotool type --delay 40 "Cab vox"
  key Return
  see "Press F1 for Help" 3
  grep -q "Cab vox" "$home/hdsweep.log" 2>/dev/null
  check "$cfg: the note typed (Cab vox) is the one recorded" $?
  colours "main window after a run"

  key F2
  see "Cab vox" 3
  check "$cfg: F2 shows the log with the note" $?
  colours "log viewer"
  esc_closes "log viewer"

  key F1
  see "HEADSWEEP - HELP" 3
  check "$cfg: F1 shows the help" $?
  colours "help viewer"
  esc_closes "help viewer"

  key Escape
  i=0
  while [ ! -e "$home/status" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  [ "$(cat "$home/status" 2>/dev/null)" = 0 ]
  check "$cfg: Esc on the main window ends the program with status 0" $?
  kill $term 2>/dev/null
  wait $term 2>/dev/null
  # The multiplexers' servers outlive the xterm they were started in; theirs name this home.
  [ $cfg = tmux ] && tmux -L realterm kill-server 2>/dev/null
  for p in $(pgrep -f -- "$home" 2>/dev/null); do kill "$p" 2>/dev/null; done
done
echo "real-terminal checks: $(( $(date +%s) - start )) s"
echo "$passed passed, $failed failed"
[ $failed = 0 ]
