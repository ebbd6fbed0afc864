#!/bin/sh
# Runs the program (with its arguments) on a fresh virtual X server with openbox as the window
# manager, and answers its exit status; 77 (skipped) when xvfb-run or openbox is not installed.
# Status 1 is xvfb-run's own failure (a display number taken by a server starting at the same
# moment): tried once more.
# Qt's X connection copies reply strings with strndup past their terminator; the sanitizer's
# strict string checks would stop every X program on it, so they are off for X sessions.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
for tool in xvfb-run openbox; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
run() {
  xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  "$@"
  status=$?
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  exit "$status"' run-under-openbox "$@"
}
run "$@"
status=$?
if [ "$status" -eq 1 ]; then
  sleep 1
  run "$@"
  status=$?
fi
exit "$status"
