#!/bin/bash
# record.sh FOLDER NAME COMMAND...: runs a test's COMMAND, what it prints
# going to CTest as ever, and keeps it for first-fault.sh: FOLDER/NAME.log,
# what it printed, and, once it has ended, FOLDER/NAME.status, its exit
# status, which is this script's.  A test that CTest stopped (a timeout)
# leaves a log without a status.
set -uo pipefail
folder=${1:?usage: record.sh FOLDER NAME COMMAND...}
name=${2:?usage: record.sh FOLDER NAME COMMAND...}
shift 2
mkdir -p -- "$folder" || exit 2
rm -f -- "$folder/$name.status" || exit 2
"$@" 2>&1 | tee -- "$folder/$name.log"
statuses=("${PIPESTATUS[@]}")
if ((statuses[1] != 0)); then
    echo "record.sh: could not keep what the test $name printed in $folder/$name.log" >&2
    exit 2
fi
echo "${statuses[0]}" >"$folder/$name.status" || exit 2
exit "${statuses[0]}"
