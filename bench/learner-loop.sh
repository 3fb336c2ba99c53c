#!/bin/bash
# The learner's loop: a one-line edit of main.cpp, then the README's test
# command, against one plain compile of main.cpp (g++ -std=c++17 -O0 -g
# main.cpp -o PROGRAM), the least that any check of an edit must cost.  The
# two are timed in turn, round after round, in a copy of this checkout whose
# build is made once first; compare the ratio, which is measured side by
# side, rather than the seconds, which vary with the machine and its load.
#
# usage: bench/learner-loop.sh   ROUNDS in the environment: rounds (7).
# CXX, when set, is the compiler of both.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-7}
compiler=${CXX:-g++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The checkout as it is, edits not yet committed included.
"$root/.ci/copy-tree" --untracked "$work/src"
command=$(python3 "$root/.ci/readme.py" block test-command)
cd "$work/src"
# shellcheck source=lib.sh
source "$root/bench/lib.sh"
# The build made once, untimed.
seconds bash -c "$command" >/dev/null

: >"$work/plain"
: >"$work/loop"
for ((round = 1; round <= rounds; round++)); do
    seconds "$compiler" -std=c++17 -O0 -g main.cpp -o "$work/plain-program" >>"$work/plain"
    # The one-line edit: a comment at the end of main.cpp, new each round.
    if ((round == 1)); then
        printf '// an edit\n' >>main.cpp
    fi
    sed -i "\$s|.*|// edit $round|" main.cpp
    seconds bash -c "$command" >>"$work/loop"
done

plain=$(median <"$work/plain")
loop=$(median <"$work/loop")
printf 'one plain compile of main.cpp      %6.3f s (median of %d)\n' "$plain" "$rounds"
printf "the learner's loop, edit and test  %6.3f s (median of %d)\n" "$loop" "$rounds"
printf "the learner's loop costs %.1f plain compiles (target <= 2.5); the README's test command:\n    %s\n" \
    "$(awk -v loop="$loop" -v plain="$plain" 'BEGIN { print loop / plain }')" "$command"
