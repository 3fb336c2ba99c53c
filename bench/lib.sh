# shellcheck shell=bash
# What the benchmarks share: timing a command, and the median of timings.

# Times in seconds with a point, whatever the user's locale writes.
LC_NUMERIC=C

# seconds COMMAND...: runs COMMAND, its output dropped, and prints how long
# it took.  A command that fails ends the benchmark, showing its output.
seconds() {
    local log started ended status=0
    log=$(mktemp)
    started=$EPOCHREALTIME
    "$@" >"$log" 2>&1 || status=$?
    ended=$EPOCHREALTIME
    if ((status != 0)); then
        echo "${0##*/}: '$*' failed (status $status):" >&2
        cat "$log" >&2
        rm -f "$log"
        exit 1
    fi
    rm -f "$log"
    awk -v now="$ended" -v then="$started" 'BEGIN { print now - then }'
}

# median: the median of the numbers on standard input, one per line.
median() {
    sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); print (NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2) }'
}
