#!/bin/bash
# Run by configure, so that a test that will be skipped says why where the
# build is made:
#   usage: can-trace.sh strace
# prints why the tool cannot trace a program here and exits 77, or exits 0.
set -u
# shellcheck source=tracer.sh
source "$(dirname "${BASH_SOURCE[0]}")/tracer.sh"
reason=$(untraceable "${1:?usage: can-trace.sh strace}")
if [[ -n $reason ]]; then
    echo "$reason"
    exit 77
fi
