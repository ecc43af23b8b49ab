#!/usr/bin/env bash
# The test desktop's end: what was started inside it ends with it, whether it detached, ignores
# SIGTERM or cleared its environment; nothing of it holds the output of the command it ran;
# mounts under its runtime folder are undone; programs' temporary files stay inside it, and
# sockets they leave in /tmp when killed go with it (but no live socket of anybody else's);
# and a desktop killed outright is cleaned up too.
set -euo pipefail
desktop="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/test-desktop"
fail() { echo "FAIL: $*"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
left_in() {
  local runtime="$1"
  grep -lszxF "XDG_RUNTIME_DIR=$runtime" /proc/[0-9]*/environ || true
  awk -v root="$runtime" 'index($5, root) == 1 { print "mount " $5 }' /proc/self/mountinfo
  [[ ! -e "$runtime" ]] || echo "folder $runtime"
}
# A condition, asked every 0.1 s for up to 60 s: a hang, not a slow machine, fails it.
eventually() {
  local i
  for i in $(seq 600); do "$@" && return 0; sleep 0.1; done
  return 1
}
nothing_left() { [[ -z "$(left_in "$1")" ]]; }

# A socket bound in /tmp: bound.py <path> [hold] holds it until killed, or dies at once.
cat >"$work/bound.py" <<'EOF'
import os, signal, socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1]); s.listen()
if len(sys.argv) > 2:
    open(sys.argv[1] + ".ready", "w").close()
    time.sleep(600)
os.kill(os.getpid(), signal.SIGKILL)
EOF
theirs="$(mktemp -u /tmp/vesko-check-theirs.XXXXXX)"
python3 "$work/bound.py" "$theirs" hold &
holder=$!
trap 'kill "$holder" 2>/dev/null; rm -rf "$work" "$theirs" "$theirs.ready"' EXIT
eventually test -e "$theirs.ready" || fail "the outside socket was never bound"

# Output through a pipe, as CTest reads it: the reader ends only once no process holds it.
inside='echo "$XDG_RUNTIME_DIR" >"$1/runtime"
  echo "$TMPDIR" >"$1/tmpdir"
  python3 "$1/bound.py" "$(mktemp -u /tmp/vesko-check-ours.XXXXXX)" || true
  setsid sleep 600 &
  (trap "" TERM; exec sleep 601) &
  env -i sleep 602 &
  mkdir "$XDG_RUNTIME_DIR/doc"
  if mount -t tmpfs vesko-check "$XDG_RUNTIME_DIR/doc" 2>/dev/null; then
    echo mounted >"$1/mounted"
    (cd "$XDG_RUNTIME_DIR/doc" && exec sleep 603) &
  fi
  echo ran'
timeout 60 bash -c '"$0" --own bash -c "$1" inside "$2" | cat >"$2/out"' "$desktop" "$inside" "$work" ||
  fail "the desktop did not end (or its command failed): $(cat "$work/out" 2>/dev/null)"
[[ "$(cat "$work/out")" == ran ]] || fail "the command's output: $(cat "$work/out")"
runtime="$(cat "$work/runtime")"
[[ -z "$(left_in "$runtime")" ]] || fail "left after the desktop ended: $(left_in "$runtime" | tr '\n' ' ')"
case "$(cat "$work/tmpdir")" in "$runtime"/*) ;; *) fail "TMPDIR inside: $(cat "$work/tmpdir")" ;; esac
ours="$(find /tmp -maxdepth 1 -name 'vesko-check-ours.*' -type s)"
[[ -z "$ours" ]] || { rm -f $ours; fail "a killed program's socket was left: $ours"; }
[[ -S "$theirs" ]] || fail "a live socket from outside the desktop was removed"
[[ -e "$work/mounted" ]] || echo "note: no tmpfs could be mounted here; the unmount went untried"

# Killed outright (SIGKILL: no trap of its own runs), the desktop is ended by its watcher.
rm -f "$work/runtime"
"$desktop" --own bash -c 'echo "$XDG_RUNTIME_DIR" >"$1/runtime.new" && mv "$1/runtime.new" "$1/runtime"; sleep 600' \
  inside "$work" </dev/null >/dev/null 2>&1 &
script=$!
eventually test -s "$work/runtime" || fail "the killed desktop's command never ran"
runtime="$(cat "$work/runtime")"
kill -KILL "$script"
wait "$script" 2>/dev/null || true
eventually nothing_left "$runtime" || fail "left after the desktop was killed: $(left_in "$runtime" | tr '\n' ' ')"
echo "2 passed, 0 failed"
