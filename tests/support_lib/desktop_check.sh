#!/usr/bin/env bash
# The test desktop offers what desktop tests rely on.
set -euo pipefail
fail() { echo "FAIL: $*"; exit 1; }
xdpyinfo >/dev/null 2>&1 || fail "no X display at $DISPLAY"
pactl info >/dev/null 2>&1 || fail "no PulseAudio server"
pactl list short sources | grep -q vesko_sine || fail "no sine source"
[[ "$(pactl get-default-source)" == "vesko_speaker.monitor" ]] || fail "default source is not the speaker monitor"
dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus org.freedesktop.DBus.ListNames >/dev/null || fail "no session bus"
dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null || fail "no accessibility bus"
# The bus starts only the desktop's own services, none of the machine's (its portals above all),
# and the person's session does not reach in.
activatable="$(dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
  org.freedesktop.DBus.ListActivatableNames | sed -n 's/^ *string "\(.*\)"$/\1/p')"
for name in $activatable; do
  case "$name" in
    org.freedesktop.DBus | org.a11y.Bus | org.freedesktop.secrets | org.gnome.keyring | ca.desrt.dconf) ;;
    *) fail "the session bus would start $name" ;;
  esac
done
if reply="$(dbus-send --session --dest=org.freedesktop.portal.Desktop --print-reply /org/freedesktop/portal/desktop \
  org.freedesktop.portal.Settings.Read string:org.freedesktop.appearance string:color-scheme 2>&1)"; then
  fail "a settings portal answered: $reply"
fi
[[ "$reply" == *ServiceUnknown* ]] || fail "asking for a portal did not end as no portal: $reply"
for var in WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE QT_QPA_PLATFORMTHEME SSH_AUTH_SOCK SESSION_MANAGER; do
  [[ -z "${!var:-}" || "${!var}" == "$XDG_RUNTIME_DIR"/* ]] || fail "$var of the person's session reached the desktop: ${!var}"
done
# Nothing a test does reaches the person's own files: home, XDG folders and keyrings are private.
for var in HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME; do
  [[ "${!var:-}" == "$XDG_RUNTIME_DIR"/* && -d "${!var}" ]] || fail "$var is not inside the test desktop's runtime folder"
done
echo -n "probe-secret" | secret-tool store --label=probe service vesko-test account probe || fail "keyring refused a store"
[[ "$(secret-tool lookup service vesko-test account probe)" == "probe-secret" ]] || fail "keyring lookup"
secret-tool clear service vesko-test account probe
compgen -G "$XDG_DATA_HOME/keyrings/*.keyring" >/dev/null || fail "the keyring is not kept in the private home"
echo "1 passed, 0 failed"
