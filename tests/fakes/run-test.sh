#!/bin/sh
# Runs one test binary in a fresh private HOME. With --own-keyring the test
# also gets a D-Bus session and Secret Service of its own, so it may lock
# and unlock the keyring without disturbing tests that run beside it. With
# --xvfb it runs on an X server of its own (web views need a real display
# platform), with Chromium's GPU off and, as root only, its sandbox off.
set -eu
own_keyring=no
xvfb=no
while :; do
  case "${1:-}" in
    --own-keyring) own_keyring=yes; shift ;;
    --xvfb) xvfb=yes; shift ;;
    *) break ;;
  esac
done
case "$HOME" in
  */testhome/*) rm -rf "$HOME" ;;
  *) echo "run-test.sh: refusing to use HOME=$HOME" >&2; exit 2 ;;
esac
mkdir -p "$HOME/tmp" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
chmod 700 "$HOME"
if [ "$xvfb" = yes ]; then
  # The server picks a free display itself and names it on the descriptor,
  # so tests that start beside each other never race for one.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$HOME/display" 2>"$HOME/xvfb.log" &
  server=$!
  trap 'kill $server 2>/dev/null || true' EXIT
  tries=0
  until [ -s "$HOME/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$server" 2>/dev/null; then
      echo "run-test.sh: Xvfb did not start" >&2
      cat "$HOME/xvfb.log" >&2
      exit 2
    fi
    sleep 0.05
  done
  DISPLAY=":$(cat "$HOME/display")"
  export DISPLAY QT_QPA_PLATFORM=xcb QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
  if [ "$(id -u)" = 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
  fi
fi
if [ "$own_keyring" = yes ]; then
  export XDG_RUNTIME_DIR="$HOME/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  set -- dbus-run-session -- sh -c '
    echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    gdbus wait --session --timeout 10 org.freedesktop.secrets
    exec "$@"' run-test "$@"
fi
if [ "$xvfb" = no ]; then
  exec "$@"
fi
# Not exec: the X server goes when the test ends.
status=0
"$@" || status=$?
exit "$status"
