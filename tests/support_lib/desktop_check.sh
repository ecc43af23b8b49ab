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
# Nothing a test does reaches the person's own files: home, XDG folders and keyrings are private.
for var in HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME; do
  [[ "${!var:-}" == "$XDG_RUNTIME_DIR"/* && -d "${!var}" ]] || fail "$var is not inside the test desktop's runtime folder"
done
echo -n "probe-secret" | secret-tool store --label=probe service vesko-test account probe || fail "keyring refused a store"
[[ "$(secret-tool lookup service vesko-test account probe)" == "probe-secret" ]] || fail "keyring lookup"
secret-tool clear service vesko-test account probe
compgen -G "$XDG_DATA_HOME/keyrings/*.keyring" >/dev/null || fail "the keyring is not kept in the private home"
echo "1 passed, 0 failed"
