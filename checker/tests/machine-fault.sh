#!/bin/bash
# Where the sandbox cannot start (a container that forbids mounting /proc),
# the checker says that the machine failed, and in which step, never that
# the submission did: a fake bwrap on PATH fails as such a machine's does,
# once for the compiler's step and once for the program's first run.  A
# program that prints bwrap's very words and fails is still the program's
# fault.  checker/check exits 1 (not every submission passed; the
# learner's test, --program, too, and says why), 3 with
# --verdict-status (this machine could not check one), and bin/run.sh writes
# results.json saying so and exits 0.  Exits 77 (skipped) when a tool the
# checker needs is missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(cd "$here/../.." && pwd)
for tool in bwrap:bubblewrap g++:g++ gdb:gdb python3:python3; do
    command -v "${tool%%:*}" >/dev/null ||
        { echo "skipped: ${tool%%:*} is not installed (Debian's package ${tool#*:})"; exit 77; }
done
real_bwrap=$(command -v bwrap)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The checker asks bwrap as nobody too, when it runs as root.
chmod 755 "$scratch"
failures=0
fail() {
    echo "FAIL - $*"
    failures=$((failures + 1))
}
said="bwrap: Can't mount proc on /newroot/proc: Operation not permitted"

# fake FOLDER TEST: a bwrap in FOLDER that fails as above where the shell
# test TEST holds of its arguments, in $all, and is the real one otherwise.
fake() {
    mkdir -p "$1"
    printf '#!/bin/sh\nall=" $* "\nif %s; then echo %q >&2; exit 1; fi\nexec %q "$@"\n' \
        "$2" "$said" "$real_bwrap" >"$1/bwrap"
    chmod +x "$1/bwrap"
}
# Every step mounts /proc; only the compiler's is given -save-temps=obj.
# shellcheck disable=SC2016 # expanded by the fake bwrap
fake "$scratch/no-proc" 'case $all in *" --proc "*) true ;; *) false ;; esac'
# shellcheck disable=SC2016 # expanded by the fake bwrap
fake "$scratch/no-run" 'case $all in *" -save-temps=obj "*) false ;; *" /sub/bin/program "*) true ;; *) false ;; esac'

# message FILE: results.json's status and message, on one line.
message() {
    python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
print(d["status"], d.get("message"))' "$1" 2>&1 || echo "no results.json"
}

# machine_fault FAKE STEP: with the fake bwrap, the project's main.cpp is
# not checked, through the machine's fault in STEP.
machine_fault() {
    local fake=$1 step=$2 status=0 got
    PATH=$scratch/$fake:$PATH "$project/checker/check" --output "$scratch/out-$fake" -- \
        "$project/main.cpp" >"$scratch/said-$fake" 2>&1 || status=$?
    ((status == 1)) || fail "$fake: checker/check exited $status, expected 1: $(cat "$scratch/said-$fake")"
    got=$(message "$scratch/out-$fake/main/results.json")
    [[ $got == "error not checked, through the fault of this machine and not of the submission: the sandbox of the $step did not start ($said)" ]] ||
        { fail "$fake: results.json says: $got"; return; }
    [[ $(cat "$scratch/said-$fake") != *'does not compile'* ]] ||
        fail "$fake: the checker blamed the submission: $(cat "$scratch/said-$fake")"
    status=0
    PATH=$scratch/$fake:$PATH "$project/checker/check" --verdict-status --output "$scratch/out-$fake" -- \
        "$project/main.cpp" >/dev/null 2>&1 || status=$?
    ((status == 3)) || fail "$fake: checker/check --verdict-status exited $status, expected 3"
    echo "ok - with a bwrap that cannot mount /proc in the $step's step, the machine is at fault: $got"
}
machine_fault no-proc compiler
machine_fault no-run "program's run"

# The learner's test (--program) says so too, and fails, never skips.
g++ -std=c++17 -O0 -g -o "$scratch/program" "$project/main.cpp"
# The object its build compiles for the ring, with checker/ring.py's flags.
mapfile -t ring_flags < <(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import ring; print("\n".join(ring.COMPILE_FLAGS))' "$project/checker")
mkdir "$scratch/ring"
(cd "$scratch/ring" && g++ -std=c++17 -O0 -g "${ring_flags[@]}" -c -o main.cpp.o "$project/main.cpp")
status=0
PATH=$scratch/no-run:$PATH "$project/checker/check" --program "$scratch/program" \
    --ring-object "$scratch/ring/main.cpp.o" --expect "$project/tests/report-line.txt" --output "$scratch/out-learner" "$project/main.cpp" \
    >"$scratch/said-learner" 2>&1 || status=$?
got=$(cat "$scratch/said-learner")
if ((status == 1)) && [[ $got == "--    not checked, through the fault of this machine and not of the submission: the sandbox of the program's run did not start ($said)" ]]; then
    echo "ok - the learner's test says so and fails: $got"
else
    fail "the learner's test exited $status, expected 1, and said: $got"
fi

# The runner: results.json saying so, and status 0.
mkdir "$scratch/solution"
cp "$project/main.cpp" "$scratch/solution/"
status=0
PATH=$scratch/no-proc:$PATH "$project/bin/run.sh" factorial "$scratch/solution/" "$scratch/solution/" || status=$?
((status == 0)) || fail "bin/run.sh exited $status, expected 0"
got=$(message "$scratch/solution/results.json")
[[ $got == "error not checked, through the fault of this machine"*"($said)" ]] || fail "bin/run.sh's results.json says: $got"
echo "ok - bin/run.sh writes it into results.json and exits 0"

# A program that says bwrap's words itself and fails is at fault itself.
sed "s|^    return 0;|    std::cerr << \"$said\\\\n\";\n    return 1;|" "$project/main.cpp" >"$scratch/says-bwrap.cpp"
grep -q "$said" "$scratch/says-bwrap.cpp" || fail "could not write says-bwrap.cpp"
status=0
"$project/checker/check" --verdict-status --output "$scratch/out-own" -- "$scratch/says-bwrap.cpp" \
    >"$scratch/said-own" 2>&1 || status=$?
((status == 0)) || fail "says-bwrap: checker/check --verdict-status exited $status, expected 0: $(cat "$scratch/said-own")"
got=$(message "$scratch/out-own/says-bwrap/results.json")
[[ $got == 'fail None' ]] || fail "says-bwrap: results.json says: $got, not a fail"
echo "ok - a program that prints bwrap's words and exits 1 fails its checks: $got"

((failures == 0)) || { echo "$failures failed"; exit 1; }
