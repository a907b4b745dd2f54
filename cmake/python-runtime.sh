#!/bin/sh
# Packs the system's Python 3.11 and its standard library as the program's
# Python runtime: python/bin/python3.11 and python/lib/python3.11 at the top
# of a gzip-compressed tar archive, plus the archive's digest beside it.
#
# The archive is reproducible: names sorted, one fixed time stamp, numeric
# owner 0, no name or time in the gzip header. Left out is what no script of
# ours runs: test suites, byte-code caches, the static library and build
# configuration, the IDE, Tk, the installer of pip and the 2to3 converter.
#
# Usage: python-runtime.sh <interpreter> <standard library> <archive> <digest file>
set -eu
interpreter=$1
library=$2
archive=$3
digest=$4

work=$(mktemp -d "${archive}.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/python/bin" "$work/python/lib"
cp "$interpreter" "$work/python/bin/python3.11"
chmod 0755 "$work/python/bin/python3.11"
# --no-preserve keeps file modes independent of the umask of whoever builds.
cp -R --no-preserve=timestamps "$library" "$work/python/lib/python3.11"
lib="$work/python/lib/python3.11"
find "$lib" -name __pycache__ -type d -prune -exec rm -rf {} +
rm -rf "$lib/test" "$lib"/config-3.11-* "$lib/lib2to3" "$lib/ensurepip" "$lib/venv" \
  "$lib/idlelib" "$lib/tkinter" "$lib/turtledemo" "$lib/turtle.py" "$lib/pydoc_data" \
  "$lib/sitecustomize.py"
rm -f "$lib"/lib-dynload/_test*.so "$lib"/lib-dynload/xxlimited*.so \
  "$lib"/lib-dynload/_xxtestfuzz*.so "$lib"/lib-dynload/_ctypes_test*.so
chmod -R u+rwX,go+rX,go-w "$work/python"

tar --create --format=gnu --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner \
  -C "$work" python | gzip -n -9 > "$work/archive.tar.gz"
sha256sum "$work/archive.tar.gz" | cut -d' ' -f1 > "$work/digest"
mv "$work/archive.tar.gz" "$archive"
mv "$work/digest" "$digest"
