#!/bin/bash
# One screen-reader session, run by orca-check as its unprivileged user, in the Debian 13 root or
# on this machine: a session bus, openbox, the window, Orca with its debug log line-buffered and
# no speech server, and the driver. Arguments: WORK WINDOW STOP_FILE (made to end the dev service).
# The display is $DISPLAY.
set -euo pipefail
work="$1" window="$2" stop_file="$3"
here="$(cd "$(dirname "$0")" && pwd)"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
export LANG=C.UTF-8 NO_PROXY=127.0.0.1,localhost GDK_BACKEND=x11
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$work/no-speech/speechd"
chmod 700 "$XDG_RUNTIME_DIR"
# Orca finds no speech server: its Speech Dispatcher client cannot be imported. It logs every
# utterance all the same, and cannot hang on a server that has no sound card.
echo 'raise ImportError("no speech server in this check")' >"$work/no-speech/speechd/__init__.py"

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    xdotool getactivewindow >/dev/null 2>&1 || [[ -n "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep 'window id')" ]] && break
    sleep 0.1
done

"$window" >"$work/window.out" 2>"$work/window.err" &
window_pid=$!
pids+=($window_pid)

log="$work/orca-debug.log"
: >"$log"
# Orca writes its debug file through a block buffer; this opens it line-buffered.
PYTHONPATH="$work/no-speech" python3 -c '
import builtins, sys
log = sys.argv[1]
real_open = builtins.open
def line_buffered(path, *args, **kwargs):
    if path == log:
        kwargs["buffering"] = 1
    return real_open(path, *args, **kwargs)
builtins.open = line_buffered
sys.argv = ["orca", "--debug-file", log]
exec(compile(real_open("/usr/bin/orca").read(), "/usr/bin/orca", "exec"))
' "$log" >"$work/orca.out" 2>&1 &
pids+=($!)

status=0
python3 "$here/drive.py" --orca-log "$log" --stop-service "$stop_file" || status=$?
if [[ $status != 0 ]]; then
    echo "== the window's standard error"; tail -n 20 "$work/window.err"
    echo "== Orca's"; tail -n 20 "$work/orca.out"
    kill "$window_pid" 2>/dev/null || true
fi
# Ctrl+Q closed the window: its exit hand-shake removes the fonts and ends it with 0.
for _ in $(seq 1 300); do kill -0 "$window_pid" 2>/dev/null || break; sleep 0.1; done
window_status=0
wait "$window_pid" || window_status=$?
echo "== the window ended with status $window_status"
exit "$status"
