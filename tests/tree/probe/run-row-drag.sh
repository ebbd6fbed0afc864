#!/usr/bin/env bash
# A real row drag: the probe's string tree in a window of a real X server with a window
# manager; xdotool presses on a row's text, moves in steps and releases beside another row, in
# its lower half. The tree must then hold the row right below that one. Keeps screenshots of
# the screen during the drag and after the drop.
#
#   run-row-drag.sh <probe> <folder>
#
# Exits 77 (skipped) when a tool is missing. Every wait of this script ends by one deadline,
# ROW_DRAG_SECONDS (200) after the script started, the time the X session took to start counted
# in: it stays inside the test's CTest limit (240), so a run gone wrong fails with its own
# message and logs instead of being killed.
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
  export ROW_DRAG_DEADLINE=$((EPOCHSECONDS + ${ROW_DRAG_SECONDS:-200}))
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

# The seconds left until the run's deadline, at least one.
left() {
  local n=$((ROW_DRAG_DEADLINE - EPOCHSECONDS))
  echo $((n > 0 ? n : 1))
}

# Waits for the command $1 to succeed, for at most $2 seconds (a limit that only a session gone
# wrong reaches, even on a loaded machine) and never past the run's deadline; each step below
# waits for the state it needs.
wait_for() {
  local limit=$2
  [ "$(left)" -lt "$limit" ] && limit=$(left)
  local end=$((EPOCHSECONDS + limit))
  while ! eval "$1"; do
    [ "$EPOCHSECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
}
trap cleanup EXIT

QT_QPA_PLATFORM=xcb "$probe" "$out" >"$out/probe.log" 2>&1 &
app=$!
wait_for '[ -f "$out/rows.txt" ]' 120 || fail "the tree never came on screen"
wid=$(timeout "$(left)" xdotool search --sync --onlyvisible --name '^Wardlight tree drag$' | head -n 1) || true
[ -n "$wid" ] || fail "no window"
timeout "$(left)" xdotool windowactivate --sync "$wid" || true

read -r _ from_x from_y _ _ < <(grep '^Bravo ' "$out/rows.txt")
read -r _ _ _ to_x to_y < <(grep '^Echo ' "$out/rows.txt")

xdotool mousemove --window "$wid" "$from_x" "$from_y"
xdotool mousedown 1
wait_for '[ -f "$out/pressed" ]' 60 || fail "the press did not reach the tree"
steps=12
for ((i = 1; i <= steps; i++)); do
  xdotool mousemove --window "$wid" $((from_x + (to_x - from_x) * i / steps)) $((from_y + (to_y - from_y) * i / steps))
done
wait_for '[ -f "$out/dragging" ]' 60 || fail "the moves began no drag"
# Small moves over the target until the tree shows its drop mark below Echo (the drag takes the
# moves that came before it began as one).
nudge=0
wait_for '[ -f "$out/over-below-echo" ] || {
  xdotool mousemove --window "$wid" "$to_x" $((to_y + 1 + nudge)); nudge=$((1 - nudge)); sleep 0.2; false; }' 60 ||
  fail "the drag never showed its mark below Echo"
import -window root "$out/during.png"
xdotool mouseup 1

wait_for '[ -f "$out/order.txt" ]' 60 || fail "no drop reached the tree"
import -window root "$out/after.png"
cp "$out/after.png" "$out/../tree-row-drag.png"
cp "$out/during.png" "$out/../tree-row-drag-during.png"

touch "$out/quit"
wait_for '! kill -0 "$app" 2>/dev/null' 60 || fail "the probe did not end"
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
