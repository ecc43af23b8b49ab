#!/usr/bin/env bash
# The test desktop uses a display only once it answers as its own: under a number another
# session's server answers (a compositor's XWayland) nothing of the desktop or its command
# waits on it. A display that does so at the first start is left for a new one; one that never
# does ends the desktop, saying so, without running its command.
set -euo pipefail
desktop="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/test-desktop"
fail() { echo "FAIL: $*"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# xdpyinfo as another server would answer it, a screen of another size: for as many asks as
# $work/foreign says, or all of them.
mkdir "$work/bin"
cat >"$work/bin/xdpyinfo" <<SHIM
#!/usr/bin/env bash
left="\$(cat "$work/foreign")"
if [[ "\$left" == always ]] || ((left > 0)); then
  [[ "\$left" == always ]] || echo \$((left - 1)) >"$work/foreign"
  echo "  dimensions:    1024x768 pixels (271x203 millimeters)"
  exit 0
fi
exec /usr/bin/xdpyinfo "\$@"
SHIM
chmod +x "$work/bin/xdpyinfo"

# Never its own: the command does not run, and the desktop says why.
echo always >"$work/foreign"
if out="$(PATH="$work/bin:$PATH" "$desktop" --own touch "$work/ran" 2>&1)"; then
  fail "the desktop ended well on a display not its own: $out"
fi
[[ ! -e "$work/ran" ]] || fail "the command ran on a display not its own"
grep -q "no display of its own" <<<"$out" || fail "no word of the display: $out"

# Another's at the first start only (its twenty asks): a new Xvfb under another number, and
# the command runs there.
echo 20 >"$work/foreign"
out="$(PATH="$work/bin:$PATH" "$desktop" --own sh -c 'xdpyinfo | grep -q "dimensions: *1600x1000 pixels" && echo "$DISPLAY" >"$0"' \
  "$work/ran" 2>&1)" || fail "the desktop failed on its second display: $out"
[[ -e "$work/ran" ]] || fail "the command did not run on the desktop's own display: $out"
first="$(sed -n "s/^warning: display \(:[0-9]*\) does not answer as this desktop's own (attempt 1).*/\1/p" <<<"$out")"
[[ -n "$first" ]] || fail "no word of the first display: $out"
[[ "$(cat "$work/ran")" != "$first" ]] || fail "the second Xvfb took the number the first did not answer under: $first"
echo "ok"
