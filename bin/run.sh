#!/bin/bash
# Exercism's test-runner entry point for the factorial exercise:
#
#   bin/run.sh SLUG SOLUTION_DIR OUTPUT_DIR
#
# checks SOLUTION_DIR/main.cpp with checker/check and writes
# OUTPUT_DIR/results.json (the interface's version 2).  It exits 0 whenever
# it wrote results.json, whatever the verdict: "status" says it, "error"
# with a "message" where the solution could not be checked.  It exits 2,
# writing nothing, when it is called wrongly or OUTPUT_DIR cannot take the
# file.  The solution itself runs only in the checker's sandboxes, as a uid
# of its own when this runs as root: nothing it does reaches OUTPUT_DIR,
# and a results.json of its own, in its folder or in OUTPUT_DIR, is
# replaced, never read.
set -euo pipefail

usage() {
    echo "usage: bin/run.sh SLUG SOLUTION_DIR OUTPUT_DIR" >&2
    exit 2
}
(($# == 3)) || usage
slug=$1 solution=${2%/} output=${3%/}
[[ -n $solution && -n $output ]] || usage
[[ -d $output && ! -L $output ]] || { echo "bin/run.sh: $output is not a folder" >&2; exit 2; }
here=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
# Seconds that one check may take, all of its steps together (Exercism gives
# a run 20 s, container start included).
budget=${FACTORIAL_RUNNER_SECONDS:-15}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# error_results MESSAGE: the results of a solution that could not be checked.
error_results() {
    python3 -c 'import json, sys
json.dump({"version": 2, "status": "error", "message": sys.argv[1], "tests": []},
          sys.stdout, indent=2, ensure_ascii=False)
print()' "$1" >"$scratch/results.json"
}

if [[ $slug != factorial ]]; then
    error_results "this test runner checks the exercise factorial, not ${slug}"
elif [[ ! -d $solution || -L $solution ]]; then
    error_results "the solution's folder ${solution} is not a folder"
else
    said=$scratch/checker.txt
    status=0
    python3 -S "$here/checker/check" --verdict-status --no-page --deadline "$budget" \
        --output "$scratch/results" -- "$solution" >"$said" 2>&1 || status=$?
    # One submission, in the one folder of the results.
    found=("$scratch"/results/*/results.json)
    if ((status == 0 || status == 3)) && ((${#found[@]} == 1)) && [[ -f ${found[0]} ]]; then
        cp -- "${found[0]}" "$scratch/results.json"
    else
        error_results "the test runner failed (status $status): $(tail -n 1 "$said" | cut -c1-300)"
    fi
fi

# Into OUTPUT_DIR under a name of the runner's own, then renamed over
# results.json: a link or a folder the solution left there is replaced.
written=$(mktemp -p "$output" .results.XXXXXX)
cat "$scratch/results.json" >"$written"
chmod 644 "$written"
if [[ -d $output/results.json && ! -L $output/results.json ]]; then
    rm -rf -- "$output/results.json"
fi
mv -fT -- "$written" "$output/results.json"
