#!/usr/bin/env bash
# Measures what an idle Kiv window costs: starts Kiv on the demo bench under a private X server, waits until
# it has enumerated, shown its first view and settled, then reads the process's CPU time from /proc over a
# measurement period and prints it as a percentage of one core. Fails when it is above the limit.
# Run by hand (not in CI): the figure depends on the machine.
#
# usage: scripts/measure-idle-cpu.sh [build folder] [seconds] [limit in percent]
#        (defaults: build, 10, 2)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-10}
limit=${3:-2}
settle_seconds=3

# A display of our own, so that nothing else on the screen is measured with Kiv.
if [ -z "${KIV_MEASURE_UNDER_XVFB:-}" ]; then
    exec env KIV_MEASURE_UNDER_XVFB=1 "$here/with-xvfb.sh" "$0" "$build" "$seconds" "$limit"
fi

program="$build/bin/Kiv"
if [ ! -x "$program" ]; then
    echo "measure-idle-cpu.sh: $program is missing; build first" >&2
    exit 2
fi

# Settings, logs and the single-instance lock in a folder of our own, never the user's. The update check fails
# at once (nothing listens on port 1) and, as at any start without a network, shows nothing.
folder=$(mktemp -d)
kiv_pid=""
cleanup() {
    if [ -n "$kiv_pid" ]; then
        kill "$kiv_pid" 2>/dev/null || true
        wait "$kiv_pid" 2>/dev/null || true
    fi
    rm -rf "$folder"
}
trap cleanup EXIT
mkdir -p "$folder/config/Velmorant" "$folder/runtime" "$folder/appdata"
chmod 700 "$folder/runtime"
printf '[General]\nx=0\ny=0\n[Updates]\nFeedUrl=https://127.0.0.1:1/appcast.xml\n' \
    >"$folder/config/Velmorant/Kiv.conf"

XDG_CONFIG_HOME="$folder/config" XDG_RUNTIME_DIR="$folder/runtime" APPDATA="$folder/appdata" \
    XDG_DATA_HOME="$folder/data" ASAN_OPTIONS=detect_leaks=0 \
    KIV_BENCH="$root/settings/DemoBench.json" "$program" >"$folder/kiv.log" 2>&1 &
kiv_pid=$!

# Settled: the first enumeration has ended and the first module's view has loaded and been connected.
for _ in $(seq 1 600); do
    if grep -q "CKivApplication::ActionAreaLoaded received" "$folder/kiv.log"; then
        break
    fi
    if ! kill -0 "$kiv_pid" 2>/dev/null; then
        echo "measure-idle-cpu.sh: Kiv ended before it settled:" >&2
        cat "$folder/kiv.log" >&2
        exit 1
    fi
    sleep 0.1
done
if ! grep -q "CKivApplication::ActionAreaLoaded received" "$folder/kiv.log"; then
    echo "measure-idle-cpu.sh: Kiv did not show its first view within 60 s" >&2
    exit 1
fi
# The overlay's fade and the first frames of the view.
sleep "$settle_seconds"

# Fields 14 and 15 of /proc/<pid>/stat: user and system time in clock ticks. The command name (field 2) may
# hold blanks, so the fields are counted after its closing parenthesis.
cpu_ticks() {
    local stat
    stat=$(cat "/proc/$kiv_pid/stat")
    stat=${stat##*) }
    # shellcheck disable=SC2086
    set -- $stat
    echo $((${12} + ${13}))
}
ticks_per_second=$(getconf CLK_TCK)
start_ticks=$(cpu_ticks)
start_ns=$(date +%s%N)
sleep "$seconds"
end_ticks=$(cpu_ticks)
end_ns=$(date +%s%N)

percent=$(awk -v ticks=$((end_ticks - start_ticks)) -v hz="$ticks_per_second" \
    -v ns=$((end_ns - start_ns)) 'BEGIN { printf "%.2f", 100 * ticks / hz / (ns / 1e9) }')
echo "Idle Kiv on the demo bench: ${percent} % of one core over ${seconds} s (limit ${limit} %)"
if awk -v p="$percent" -v l="$limit" 'BEGIN { exit !(p > l) }'; then
    exit 1
fi
