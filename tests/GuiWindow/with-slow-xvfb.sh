#!/usr/bin/env bash
# Runs one command with an X server that is slow to start, as on a busy machine: the `Xvfb` it finds first on
# PATH waits XVFB_DELAY_SECONDS (default 3) before it starts the real one, which says nothing until it is up.
set -euo pipefail
if [ $# -eq 0 ]; then
    echo "usage: with-slow-xvfb.sh <command> [arguments...]" >&2
    exit 2
fi
real=$(command -v Xvfb)
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
printf '#!/bin/sh\nsleep %s\nexec "%s" "$@"\n' "${XVFB_DELAY_SECONDS:-3}" "$real" >"$folder/Xvfb"
chmod +x "$folder/Xvfb"
PATH="$folder:$PATH" "$@"
