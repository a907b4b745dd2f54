#!/bin/sh
# Runs one test binary in a fresh private HOME. With --own-keyring the test
# also gets a D-Bus session and Secret Service of its own, so it may lock
# and unlock the keyring without disturbing tests that run beside it.
set -eu
own_keyring=no
if [ "${1:-}" = "--own-keyring" ]; then
  own_keyring=yes
  shift
fi
case "$HOME" in
  */testhome/*) rm -rf "$HOME" ;;
  *) echo "run-test.sh: refusing to use HOME=$HOME" >&2; exit 2 ;;
esac
mkdir -p "$HOME/tmp" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
chmod 700 "$HOME"
if [ "$own_keyring" = yes ]; then
  export XDG_RUNTIME_DIR="$HOME/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  exec dbus-run-session -- sh -c '
    echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    gdbus wait --session --timeout 10 org.freedesktop.secrets
    exec "$@"' run-test "$@"
fi
exec "$@"
