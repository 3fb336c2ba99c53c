#!/bin/bash
# Start-up benchmark: factorial from each build folder given, against two
# floors, all run interleaved in one go.
#   - floor: a static C program whose whole work is one write(2) of the
#     report line.  Nothing that prints the line starts and ends much faster.
#   - FOLDER/iostream-floor: a program that only writes the line through
#     std::cout, built in that folder with factorial's own options.  What
#     factorial costs above it is the program's own; what it costs above the
#     floor is the C++ library's start-up and the way the program is linked.
#   - /usr/bin/printf printing the line, for a yardstick everyone has.
# Timings vary with the machine and its load: compare the ratios, which
# are measured side by side.  Where valgrind is installed, callgrind counts
# the instructions that each program runs, a second measure that the load
# does not move.
#
# usage: bench/startup.sh [BUILD-FOLDER]...   (default: build)
#   Each folder is a configured build with one configuration; factorial
#   and iostream-floor are built there first.
# ROUNDS and WARMUP in the environment set the number of rounds (2000, 200).
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
rounds=${ROUNDS:-2000}
warmup=${WARMUP:-200}
(($# > 0)) || set -- build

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
    echo "bench/startup.sh: no FACTORIAL_WARNINGS in CMakePresets.json" >&2
    exit 2
}
cc "${warnings[@]}" -O2 -static -o "$work/startup" "$bench/startup.c"
cc "${warnings[@]}" -O2 -static -I "$work" -o "$work/floor.linked" "$bench/floor.c"

# Time only programs that print the report line exactly.
prints_report() {
    "$@" | cmp -s - "$work/report" || {
        echo "bench/startup.sh: $* does not print the report line" >&2
        exit 1
    }
}

# Time copies, as an install makes them.  A file just written by the linker
# can sit in the page cache in a form that is slower to map: here a cp of the
# same bytes started several percent faster.
labels=() bases=() programs=()
add() { # LABEL BASE-LABEL PROGRAM [ARG]...
    labels+=("$1")
    bases+=("$2")
    shift 2
    prints_report "$@"
    ((${#programs[@]} == 0)) || programs+=(--)
    programs+=("${labels[-1]}" "$@")
}
cp "$work/floor.linked" "$work/floor"
add floor - "$work/floor"
copy=0
for folder; do
    [[ -f $folder/CMakeCache.txt ]] || {
        echo "bench/startup.sh: $folder is not a build folder; configure it first (see BUILDING.md)" >&2
        exit 2
    }
    cmake --build "$folder" --target factorial iostream-floor >/dev/null
    folder=${folder%/}
    [[ -x $folder/factorial && -x $folder/bench/iostream-floor ]] || {
        echo "bench/startup.sh: no $folder/factorial or $folder/bench/iostream-floor: give a build folder with one configuration" >&2
        exit 2
    }
    for program in bench/iostream-floor factorial; do
        copy=$((copy + 1))
        cp "$folder/$program" "$work/program.$copy"
        add "$folder/$program" "$folder/bench/iostream-floor" "$work/program.$copy"
    done
done
add /usr/bin/printf - /usr/bin/printf "$printf_format"

"$work/startup" "$rounds" "$warmup" "${programs[@]}" >"$work/times"

# Callgrind's count of each program's instructions, from its first to its
# last, the same from run to run.
instructions=()
if command -v valgrind >/dev/null; then
    command=()
    for argument in "${programs[@]}" --; do
        if [[ $argument != -- ]]; then
            command+=("$argument")
            continue
        fi
        count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "${command[@]:1}" 2>&1 >/dev/null |
            sed -En 's/^==[0-9]+== Collected : ([0-9]+)$/\1/p')
        instructions+=("${count:--}")
        command=()
    done
    note="instructions as callgrind counts them"
else
    for _ in "${labels[@]}"; do instructions+=(-); done
    note="no instruction counts: valgrind is not installed (Debian: valgrind)"
fi

echo "$rounds interleaved rounds after $warmup of warm-up; $note"
echo
for k in "${!labels[@]}"; do
    printf '%s\t%s\t%s\n' "${bases[k]}" "${instructions[k]}" "$(sed -n "$((k + 1))p" "$work/times")"
done | awk -F '\t' '
    function ratio(value, base) { return base > 0 && value != "-" ? sprintf("%.3f", value / base) : "" }
    {
        base[NR] = $1; instr[NR] = $2; label[NR] = $3; time[NR] = $4; faults[NR] = $5; rss[NR] = $6
        row[$3] = NR
        width = length($3) > width ? length($3) : width
    }
    END {
        if (width < 7) width = 7
        format = "%-" width "s  %11s  %8s  %10s  %12s  %8s  %10s  %6s  %9s\n"
        printf format, "program", "median (us)", "x floor", "x iostream", "instructions", "x floor", "x iostream",
            "faults", "peak (KiB)"
        for (k = 1; k <= NR; ++k) {
            b = base[k] in row ? row[base[k]] : 0
            printf format, label[k], sprintf("%.1f", time[k] / 1000), ratio(time[k], time[1]),
                b ? ratio(time[k], time[b]) : "", instr[k], ratio(instr[k], instr[1]),
                b ? ratio(instr[k], instr[b]) : "", faults[k], rss[k]
        }
    }'
