#!/bin/bash
# pack-release.sh STAGE NAME TIME TARBALL: packs the folder STAGE/NAME into
# TARBALL so that the same files always give the same bytes, whoever packs
# them, wherever, whenever and with whatever umask: entries sorted by name,
# owned by 0:0, modes made 755 or 644, every time set to TIME (seconds since
# 1970), and a gzip header with neither a name nor a time.
set -euo pipefail
stage=$1 name=$2 time=$3 tarball=$4
tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mode='u=rwX,go=rX' --mtime="@$time" --directory="$stage" "$name" |
    gzip -9 --no-name >"$tarball.partial"
mv "$tarball.partial" "$tarball"
