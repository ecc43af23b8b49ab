#!/usr/bin/env bash
# The Wayland test desktop exports an X display only when its own XWayland serves it, and
# whatever its session bus starts reaches that display, never the one of the desktop around it.
#   wayland_display_check.sh [gnome|plasma]   (gnome by default; the foreign case needs gnome)
set -euo pipefail
desktop="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/test-desktop-wayland"
compositor="${1:-gnome}"
fail() { echo "FAIL: $*"; exit 1; }
work="$(mktemp -d)"
xvfb=
trap '[[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
# Another desktop's X server, of a screen size no compositor here has.
exec 3< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp -ac </dev/null 2>"$work/xvfb.log")
xvfb=$!
read -r -t 20 foreign <&3 || fail "the foreign Xvfb did not start: $(cat "$work/xvfb.log")"
foreign=":$foreign"

# A service the desktop's session bus starts: it says what display it was given and whether
# that display lets it in.
cat >"$work/probe" <<'PROBE'
#!/usr/bin/env bash
out="$XDG_RUNTIME_DIR/probe.out"
{ echo "DISPLAY=${DISPLAY:-}"; timeout 10 xdpyinfo 2>&1 | grep -m1 -e 'dimensions:' -e 'Authorization' -e 'unable'; } >"$out.new"
mv "$out.new" "$out"
PROBE
chmod +x "$work/probe"
cat >"$work/inside" <<INSIDE
#!/usr/bin/env bash
set -u
services="\$XDG_DATA_HOME/dbus-1/services"
mkdir -p "\$services"
printf '[D-BUS Service]\nName=org.vesko.DisplayProbe\nExec=$work/probe\n' >"\$services/org.vesko.DisplayProbe.service"
dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ReloadConfig >/dev/null 2>&1
dbus-send --session --print-reply --reply-timeout=20000 --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.StartServiceByName string:org.vesko.DisplayProbe uint32:0 >/dev/null 2>&1
for _ in \$(seq 200); do [[ -f "\$XDG_RUNTIME_DIR/probe.out" ]] && break; sleep 0.1; done
{
  echo "command DISPLAY=\$DISPLAY"
  cat "\$XDG_RUNTIME_DIR/probe.out" 2>/dev/null | sed 's/^/service /'
  # The buses' own environment: what every service they start inherits.
  for pid in \$(grep -lszxF "XDG_RUNTIME_DIR=\$XDG_RUNTIME_DIR" /proc/[0-9]*/environ | cut -d/ -f3); do
    [[ "\$(cat /proc/\$pid/comm 2>/dev/null)" == dbus-daemon ]] || continue
    tr '\0' '\n' </proc/\$pid/environ | sed -n 's/^DISPLAY=/bus DISPLAY=/p'
  done
} >"$work/seen"
INSIDE
chmod +x "$work/inside"

# Run inside a desktop that has a display of its own (scripts/test's): none of it leaks in,
# and the bus's services reach the Wayland desktop's XWayland with its cookie.
out="$(DISPLAY="$foreign" XAUTHORITY=/nonexistent "$desktop" "$compositor" "$work/inside" 2>&1)" ||
  fail "the $compositor desktop failed: $(grep -i -e warning -e display -e 'did not' -e unbound <<<"$out" | tail -8)"
[[ -f "$work/seen" ]] || fail "the command did not run: $(tail -5 <<<"$out")"
own="$(sed -n 's/^command DISPLAY=//p' "$work/seen")"
[[ -n "$own" && "$own" != "$foreign" ]] || fail "the command got the display around the desktop: $(cat "$work/seen")"
grep -qxF "service DISPLAY=$own" "$work/seen" || fail "the bus's service got another display: $(cat "$work/seen")"
grep -q '^service  *dimensions: *1600x1000 pixels' "$work/seen" ||
  fail "the bus's service could not use the desktop's display: $(cat "$work/seen")"
! grep -q "^bus DISPLAY=$foreign\$" "$work/seen" || fail "the desktop's buses carry the display around it: $(cat "$work/seen")"
rm -f "$work/seen"

if [[ "$compositor" == gnome ]]; then
  # A shell too busy to answer one of the desktop's asks in time: asked again, it does not end
  # the desktop before its command.
  mkdir "$work/slow"
  cat >"$work/slow/dbus-send" <<SHIM
#!/usr/bin/env bash
if [[ " \$* " == *" string:OverviewActive variant:boolean:false "* && ! -e "$work/refused" ]]; then
  touch "$work/refused"
  echo "Error org.freedesktop.DBus.Error.NoReply: Did not receive a reply." >&2
  exit 1
fi
exec /usr/bin/dbus-send "\$@"
SHIM
  chmod +x "$work/slow/dbus-send"
  out="$(PATH="$work/slow:$PATH" "$desktop" gnome touch "$work/ran" 2>&1)" ||
    fail "the desktop ended at a shell's late answer: $(grep -i -e warning -e display -e 'did not' <<<"$out" | tail -5)"
  [[ -e "$work/refused" ]] || fail "the shell was never asked to close its overview"
  [[ -e "$work/ran" ]] || fail "the command did not run after a shell's late answer"
  rm -f "$work/ran"

  # A compositor that names a display another server answers: the desktop does not run its
  # command there, and says why.
  mkdir "$work/bin"
  cat >"$work/bin/gnome-shell" <<SHIM
#!/usr/bin/env bash
exec /usr/bin/gnome-shell "\$@" 2> >(exec sed -u 's/Using public X11 display :[0-9]*/Using public X11 display $foreign/' >&2)
SHIM
  chmod +x "$work/bin/gnome-shell"
  if out="$(PATH="$work/bin:$PATH" "$desktop" gnome touch "$work/ran" 2>&1)"; then
    fail "the desktop ended well on a display not its own: $(tail -5 <<<"$out")"
  fi
  [[ ! -e "$work/ran" ]] || fail "the command ran on another server's display $foreign"
  grep -q "the desktop's X display is not its own: $foreign" <<<"$out" ||
    fail "no word of the display: $(grep -i -e "display" -e "xwayland" <<<"$out" | tail -5)"
fi
echo "ok"
