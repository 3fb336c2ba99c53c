#!/bin/bash
# Start-up benchmark: each factorial given against the floor (a static C
# program that makes one write of the same line) and /usr/bin/printf printing
# it, all run interleaved in one go.  Timings vary with the machine and its
# load; compare the ratios, which are measured side by side.
#
# usage: bench/run.sh [PATH-TO-FACTORIAL]...   (default: build/factorial)
# ROUNDS and WARMUP in the environment set the number of rounds (2000, 200).
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
rounds=${ROUNDS:-2000}
warmup=${WARMUP:-200}
(($# > 0)) || set -- build/factorial

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The line every program must print is the tests' expected line.
cp "$bench/../tests/report-line.txt" "$work/report"
report_line=$(cat "$work/report")
{
    printf 'static const char report_line[] = "'
    printf '%s' "$report_line" | sed 's/[\\"]/\\&/g'
    printf '\\n";\n'
} >"$work/report-line.h"
printf_format=${report_line//\\/\\\\}
printf_format="${printf_format//%/%%}\\n"

# The strict builds' warnings, as errors, from their one place.
read -ra warnings < <(sed -En 's/^ *"FACTORIAL_WARNINGS": "(.*)",?$/\1/p' "$bench/../CMakePresets.json")
((${#warnings[@]} > 0)) || {
    echo "bench/run.sh: no FACTORIAL_WARNINGS in CMakePresets.json" >&2
    exit 2
}
cc "${warnings[@]}" -O2 -static -o "$work/startup" "$bench/startup.c"
cc "${warnings[@]}" -O2 -static -I "$work" -o "$work/floor.linked" "$bench/floor.c"
# Time only programs that print the report line exactly.
prints_report() {
    "$@" | cmp -s - "$work/report" || {
        echo "bench/run.sh: $* does not print the report line" >&2
        exit 1
    }
}

# Time copies, as an install makes them.  A file just written by the linker
# can sit in the page cache in a form that is slower to map: here a cp of the
# same bytes started several percent faster.
cp "$work/floor.linked" "$work/floor"
prints_report "$work/floor"
programs=(floor "$work/floor")
copy=0
for factorial; do
    [[ -x $factorial ]] || {
        echo "bench/run.sh: $factorial is not a program; build it first or give its path" >&2
        exit 2
    }
    copy=$((copy + 1))
    cp "$factorial" "$work/factorial.$copy"
    prints_report "$work/factorial.$copy"
    programs+=(-- "$factorial" "$work/factorial.$copy")
done
prints_report /usr/bin/printf "$printf_format"
programs+=(-- /usr/bin/printf /usr/bin/printf "$printf_format")

"$work/startup" "$rounds" "$warmup" "${programs[@]}"
