#!/bin/bash
# A class checked in shards: --shard K/N for K from 1 to 3, each machine
# given the same submissions in another order (one as a --list file), into
# one results folder.  Between them they check each submission once, by the
# name it has in the whole class (two whose names differ only in case
# included), and --summary then lists the whole class.  Exits 77 (skipped)
# when a tool the checker needs is missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(cd "$here/../.." && pwd)
for tool in bwrap:bubblewrap g++:g++ gdb:gdb; do
    command -v "${tool%%:*}" >/dev/null ||
        { echo "skipped: ${tool%%:*} is not installed (Debian's package ${tool#*:})"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
cd "$scratch"
mkdir class
for name in ana bo Bo cy dee; do
    cp "$project/main.cpp" "class/$name.cpp"
done
cp "$project/checker/tests/submissions/no-newline.cpp" class/eve.cpp
failures=0
fail() {
    echo "FAIL - $*"
    failures=$((failures + 1))
}
# Each shard's own order of the same class.
orders=("class/ana.cpp class/bo.cpp class/Bo.cpp class/cy.cpp class/dee.cpp class/eve.cpp"
    "class/eve.cpp class/dee.cpp class/cy.cpp class/Bo.cpp class/bo.cpp class/ana.cpp")
printf '%s\n' class/cy.cpp class/ana.cpp class/eve.cpp class/Bo.cpp class/dee.cpp class/bo.cpp >list
for k in 1 2 3; do
    status=0
    if ((k == 3)); then
        "$project/checker/check" --verdict-status --no-page --shard 3/3 --list list --output results \
            >"shard-$k.txt" 2>&1 || status=$?
    else
        # shellcheck disable=SC2086 # the order's paths have no blanks
        "$project/checker/check" --verdict-status --no-page --shard "$k/3" --output results -- \
            ${orders[k - 1]} >"shard-$k.txt" 2>&1 || status=$?
    fi
    ((status == 0)) || fail "shard $k/3 exited $status, expected 0 (a verdict for each): $(cat "shard-$k.txt")"
done
# Each submission once, in one shard, by the name a whole run gives it.
lines=$(cat shard-*.txt | grep -Ec '^[A-Za-z0-9-]+ +(pass|FAIL|error)( |$)' || true)
((lines == 6)) || fail "the shards checked $lines submissions, expected 6: $(cat shard-*.txt)"
checked=$(find results -mindepth 1 -maxdepth 1 -type d ! -name '.*' -printf '%f\n' | sort)
want=$(printf '%s\n' ana bo-2 Bo cy dee eve | sort)
[[ $checked == "$want" ]] || fail "the shards wrote the results folders $(tr '\n' ' ' <<<"$checked"), expected $(tr '\n' ' ' <<<"$want")"
status=0
summary=$("$project/checker/check" --summary results) || status=$?
((status == 1)) || fail "--summary exited $status, expected 1 (eve fails)"
[[ $summary == '6 submissions: 5 passed, 1 failed'* ]] || fail "--summary says: $summary"
status=0
"$project/checker/check" --shard 4/3 -- class/ana.cpp 2>/dev/null || status=$?
((status == 2)) || fail "--shard 4/3 exited $status, expected 2"
((failures == 0)) || { echo "$failures failed"; exit 1; }
echo "ok - three shards, given the class in three orders, check each submission once, by its name in the whole class: $(tr '\n' ' ' <<<"$checked")"
