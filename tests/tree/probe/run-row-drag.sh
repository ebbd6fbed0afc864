#!/usr/bin/env bash
# A real row drag: the probe's string tree in a window of a real X server with a window
# manager; xdotool presses on a row's text, moves in steps and releases beside another row, in
# its lower half. The tree must then hold the row right below that one. Keeps screenshots of
# the screen during the drag and after the drop.
#
#   run-row-drag.sh <probe> <folder>
#
# Exits 77 (skipped) when a tool is missing.
set -euo pipefail
probe=$1
out=$2

if [ "${3:-}" != --inside ]; then
  for tool in xdotool import; do
    if ! command -v "$tool" >/dev/null; then
      echo "$tool absent: skipped"
      exit 77
    fi
  done
  rm -rf "$out"
  mkdir -p "$out"
  # An X session of its own with a window manager (the shared test runner).
  exec "$(dirname "$0")/../../support/x-session" bash "$0" "$probe" "$out" --inside
fi

fail() {
  echo "FAILED: $*"
  for log in "$out"/*.log; do
    echo "--- $log"
    cat "$log"
  done
  exit 1
}

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() {
  local i
  for ((i = 0; i < $2; i++)); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
}
trap cleanup EXIT

QT_QPA_PLATFORM=xcb "$probe" "$out" >"$out/probe.log" 2>&1 &
app=$!
wait_for '[ -f "$out/rows.txt" ]' 300 || fail "the tree never came on screen"
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Wardlight tree drag$' | head -n 1) || true
[ -n "$wid" ] || fail "no window"
timeout 10 xdotool windowactivate --sync "$wid" || true

read -r _ from_x from_y _ _ < <(grep '^Bravo ' "$out/rows.txt")
read -r _ _ _ to_x to_y < <(grep '^Echo ' "$out/rows.txt")

xdotool mousemove --window "$wid" "$from_x" "$from_y"
sleep 0.2
xdotool mousedown 1
sleep 0.2
steps=12
for ((i = 1; i <= steps; i++)); do
  xdotool mousemove --window "$wid" $((from_x + (to_x - from_x) * i / steps)) $((from_y + (to_y - from_y) * i / steps))
  sleep 0.08
done
# One more small move over the target, so the drop mark shows for the screenshot.
xdotool mousemove --window "$wid" "$to_x" $((to_y + 1))
sleep 0.4
import -window root "$out/during.png"
xdotool mouseup 1

wait_for '[ -f "$out/order.txt" ]' 200 || fail "no drop reached the tree"
sleep 0.3
import -window root "$out/after.png"
cp "$out/after.png" "$out/../tree-row-drag.png"
cp "$out/during.png" "$out/../tree-row-drag-during.png"

touch "$out/quit"
status=0
wait "$app" || status=$?
app=
[ "$status" -eq 0 ] || fail "the probe ended with $status"

expected=$'0 Alpha\n0 Charlie\n0 Delta\n0 Echo\n0 Bravo\n0 Foxtrot'
actual=$(cat "$out/order.txt")
[ "$actual" = "$expected" ] || fail "order after the drop:
$actual
expected:
$expected"
echo "Bravo moved below Echo by a real drag"
