#!/usr/bin/env bash
# scripts/apt-install against a stand-in apt-get and a lock file of the test's own: it waits
# while another process holds the lock and says so, calls apt-get only once the lock is free
# (with apt's own lock time-out set), calls it at once when nobody holds the lock, and gives up
# after its time-out without calling apt-get at all.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/vakr-apt-install.XXXXXX")"
holder=""
trap '[[ -n "$holder" ]] && kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

mkdir "$work/bin"
cat >"$work/bin/apt-get" <<STUB
#!/usr/bin/env bash
echo "\$(date +%s.%N) \$*" >>"$work/apt-get.log"
STUB
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/apt-get" "$work/bin/sudo"
lock="$work/lock-frontend"
: >"$lock"

# Holds the lock for $1 seconds; writes the time it lets go to $work/released.
hold_lock() {
    python3 - "$lock" "$1" "$work/released" <<'PY' &
import fcntl, sys, time
with open(sys.argv[1], "w") as f:
    fcntl.lockf(f, fcntl.LOCK_EX)
    open(sys.argv[3] + ".taken", "w").close()
    time.sleep(float(sys.argv[2]))
    open(sys.argv[3], "w").write(f"{time.time()}\n")
PY
    holder=$!
    for _ in $(seq 1 600); do [[ -e "$work/released.taken" ]] && break; sleep 0.05; done
}
install() {
    rm -f "$work/apt-get.log"
    VAKR_APT_LOCK_FILES="$lock" PATH="$work/bin:$PATH" "$root/scripts/apt-install" "$@"
}

# 1. Held for 3 seconds: the script waits, says so, then calls apt-get.
hold_lock 3
out="$(install pkg-a pkg-b 2>&1)" || fail "apt-install failed while waiting: $out"
wait "$holder"
holder=""
grep -q "setup: waiting for the package manager's lock, held by process [0-9]" <<<"$out" ||
    fail "no waiting message: $out"
expected="-o DPkg::Lock::Timeout=1800 update -qq
-o DPkg::Lock::Timeout=1800 install -y -qq pkg-a pkg-b"
[[ "$(cut -d' ' -f2- "$work/apt-get.log")" == "$expected" ]] ||
    fail "apt-get calls: $(cat "$work/apt-get.log")"
first_call="$(head -n1 "$work/apt-get.log" | cut -d' ' -f1)"
released="$(cat "$work/released")"
python3 -c "import sys; sys.exit(0 if float('$first_call') >= float('$released') else 1)" ||
    fail "apt-get ran at $first_call, before the lock was let go at $released"

# 2. Nobody holds it: no message, apt-get at once.
rm -f "$work/released" "$work/released.taken"
out="$(install pkg-c 2>&1)" || fail "apt-install failed without a lock held: $out"
[[ -z "$out" ]] || fail "unexpected output without a lock held: $out"
[[ "$(wc -l <"$work/apt-get.log")" -eq 2 ]] || fail "apt-get calls: $(cat "$work/apt-get.log")"

# 3. Held longer than the time-out: it gives up, says why, and leaves apt-get alone.
hold_lock 10
out="$(VAKR_APT_LOCK_TIMEOUT=1 install pkg-d 2>&1)" && fail "apt-install succeeded past its time-out"
grep -q "still held after 1 s" <<<"$out" || fail "no time-out message: $out"
[[ ! -e "$work/apt-get.log" ]] || fail "apt-get ran although the lock was held"
kill "$holder"
wait "$holder" 2>/dev/null || true
holder=""

((failures == 0)) && echo "apt-install: all cases passed"
exit $((failures > 0))
