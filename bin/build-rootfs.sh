#!/bin/bash
# bin/build-rootfs.sh FOLDER: builds into FOLDER the root file system of the
# test runner's image, as the Dockerfile makes it: Debian bookworm's minimal
# base (what debian:bookworm-slim is) and the packages of bin/image-packages,
# with mmdebstrap (Debian's package mmdebstrap), as root.  It downloads the
# packages from Debian's mirror: CI runs it as an install step, never a test.
# FOLDER is made anew: it is built beside it and renamed into place, so that
# a build cut short leaves no half-made file system there.
set -euo pipefail
(($# == 1)) || { echo "usage: bin/build-rootfs.sh FOLDER" >&2; exit 2; }
target=${1%/}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v mmdebstrap >/dev/null || { echo "bin/build-rootfs.sh: mmdebstrap is not installed (Debian's package mmdebstrap)" >&2; exit 2; }
packages=$(grep -v '^#' "$here/image-packages" | paste -sd, -)
building=$target.building
mkdir -p -- "$(dirname "$target")"
# One build of FOLDER at a time: a second one would remove the first's
# half-made tree under it.
exec 9>"$target.lock"
flock 9
# A build cut short may have left the host's /proc, /sys or /dev mounted in
# its tree: nothing is removed across a mount point.
remove() {
    if [[ -e $1 ]]; then
        if findmnt -rno TARGET | grep -q -- "^$(realpath -- "$1")/"; then
            echo "bin/build-rootfs.sh: $1 still has file systems mounted in it (findmnt): unmount them first" >&2
            exit 1
        fi
        rm -rf --one-file-system -- "$1"
    fi
}
remove "$building"
# No documentation, manual pages or translations, as in a slim image; no
# package cache or lists left behind.
mmdebstrap --variant=minbase --mode=root --include="$packages" \
    --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*' \
    --dpkgopt='path-exclude=/usr/share/locale/*' \
    --aptopt='APT::Install-Recommends "false"' \
    bookworm "$building" http://deb.debian.org/debian
# Where the image holds the runner and where Exercism mounts a solution,
# as the Dockerfile's COPY makes the first: mount points of a root that is
# mounted read-only.
mkdir -p -- "$building/opt/test-runner/bin" "$building/opt/test-runner/checker" \
    "$building/mnt/exercism-iteration"
remove "$target"
mv -T -- "$building" "$target"
