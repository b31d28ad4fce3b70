#!/usr/bin/env bash
# Runs one command against a private X server of its own. Xvfb picks a free display itself and tells us
# which (-displayfd), so tests that run side by side never race for the same display number.
set -euo pipefail
if [ $# -eq 0 ]; then
    echo "usage: with-xvfb.sh <command> [arguments...]" >&2
    exit 2
fi
fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT
display=""
if ! read -r -t 20 display <"$fifo_dir/display" || [ -z "$display" ]; then
    echo "with-xvfb.sh: Xvfb did not start:" >&2
    cat "$fifo_dir/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
set +e
"$@"
status=$?
set -e
exit $status
