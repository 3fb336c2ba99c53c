#!/bin/bash
# What checking costs, as ratios that hold from one machine to another:
#   (a) one submission checked from scratch, its report page included,
#       against one plain compile of it (g++ -std=c++17 -O0 -g, compiled and
#       linked), the two timed in turn, ROUNDS times each, medians compared
#       (target: at most 2 plain compiles);
#   (b) a class of CLASS submissions with --jobs N (N = the cores, up to 8)
#       against one job's time for the class divided by N (target: at most
#       1.5 times that).  One job's time is measured on SAMPLE submissions
#       and scaled.
# Beside (a), the same check with --no-page, which records no steps and
# writes no page, gives what the page costs (target: at most 10 %).  The
# figures are printed, never judged (no test runs this): timings depend on
# the machine.
#
# usage: bench/checker.sh [SOURCE]   (default: the project's main.cpp)
# Environment: ROUNDS (default 5), CLASS (default 50), SAMPLE (default 10).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source=${1:-$root/main.cpp}
rounds=${ROUNDS:-5}
class=${CLASS:-50}
sample=${SAMPLE:-10}
check=$root/checker/check

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=lib.sh
source "$root/bench/lib.sh"

calc() {
    awk "BEGIN { print $1 }"
}

# A checker's verdict on a submission is 0 (pass) or 1 (fail); either is a
# finished check.  Anything else is not.
checked() {
    local status=0
    "$check" "$@" || status=$?
    ((status <= 1))
}

# Where PYTHONDONTWRITEBYTECODE is set, Python compiles the checker's
# modules anew on every run, which it does not by default: the check is
# also timed as Python's default has it, on a copy of the checker that
# keeps its compiled modules, so that both figures are seen.
kept=
if [[ -n ${PYTHONDONTWRITEBYTECODE:-} ]]; then
    kept=$work/checker
    cp -R "$root/checker" "$kept"
    rm -rf "$kept/__pycache__"
fi
# (An empty PYTHONDONTWRITEBYTECODE is, for Python, one that is not set.)
kept_checked() {
    PYTHONDONTWRITEBYTECODE='' check=$kept/check checked "$@"
}
if [[ -n $kept ]]; then
    # Its first run, untimed, compiles them.
    kept_checked --output "$work/kept" -- "$source" >/dev/null
fi

compiles=() checks=() bare=() cached=()
for ((round = 0; round < rounds; round++)); do
    compiles+=("$(seconds g++ -std=c++17 -O0 -g -o "$work/plain" "$source")")
    checks+=("$(seconds checked --output "$work/one" -- "$source")")
    bare+=("$(seconds checked --no-page --output "$work/bare" -- "$source")")
    if [[ -n $kept ]]; then
        cached+=("$(seconds kept_checked --output "$work/kept" -- "$source")")
    fi
done
compile=$(printf '%s\n' "${compiles[@]}" | median)
one=$(printf '%s\n' "${checks[@]}" | median)
without=$(printf '%s\n' "${bare[@]}" | median)
printf 'one submission:  check %.2f s, plain compile %.2f s, ratio %.2f (target <= 2)\n' \
    "$one" "$compile" "$(calc "$one / $compile")"
if [[ -n $kept ]]; then
    with_cache=$(printf '%s\n' "${cached[@]}" | median)
    printf '                 PYTHONDONTWRITEBYTECODE is set here; as Python keeps compiled modules\n'
    printf '                 by default: check %.2f s, ratio %.2f\n' \
        "$with_cache" "$(calc "$with_cache / $compile")"
fi
printf 'the page:        check %.2f s, with --no-page %.2f s, %+.0f %% (target <= 10 %%)\n' \
    "$one" "$without" "$(calc "($one / $without - 1) * 100")"

jobs=$(nproc)
((jobs > 8)) && jobs=8
mkdir "$work/class"
for ((i = 1; i <= class; i++)); do
    cp "$source" "$work/class/student$i.cpp"
done
samples=()
for ((i = 1; i <= sample && i <= class; i++)); do
    samples+=("$work/class/student$i.cpp")
done
single=$(seconds checked --jobs 1 --output "$work/single" -- "${samples[@]}")
single_class=$(calc "$single * $class / ${#samples[@]}")
parallel=$(seconds checked --jobs "$jobs" --output "$work/parallel" -- "$work/class/"*.cpp)
printf 'class of %d:     --jobs %d %.1f s, one job %.1f s (from %d), ratio %.2f (target <= 1.5)\n' \
    "$class" "$jobs" "$parallel" "$single_class" "${#samples[@]}" \
    "$(calc "$parallel / ($single_class / $jobs)")"
