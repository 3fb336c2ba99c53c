#!/bin/bash
# Black-box cases for the factorial program.  Each row of the table at the
# bottom says how the program is started and what must come out of it: the
# exact bytes on standard output and standard error, and the exit status.
#
# usage: output-cases.sh PATH-TO-FACTORIAL [EMULATOR [ARG]...]
# With an emulator, the program is started through it.  Exits 77, which
# CTest reports as skipped, when no case failed but some could not be run
# here; each of those says why.

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

unread_input='standard input, which the program must leave unread'
passed=0
failed=0
skipped=0
# A failing case is shown in full the first time its faults are seen; the
# cases that fail the same way after it are only counted, by their faults.
declare -A same_faults=() first_case=()
fault_kinds=()
# Shown only when every case passes: a failure's lines come first.
passed_cases=()

# Faults of standard output that the shell cannot arrange come from a small
# launcher, built here for this machine (under an emulator too, whose system
# calls are this machine's).  Each kind of fault is tried on true first, so
# that a kernel that refuses it gives a skip with the reason, not a failure.
fault_launcher=$work/stdout-fault
declare -A fault_unavailable=()
# CTest hands over the C compiler that configure found.
c_compiler=${CC:-cc}
if ! command -v "$c_compiler" >/dev/null; then
    no_launcher="no C compiler ($c_compiler) to build tests/stdout-fault.c (Debian's package gcc)"
elif ! "$c_compiler" -O2 -o "$fault_launcher" "$tests/stdout-fault.c" 2>"$work/cc.log"; then
    no_launcher="tests/stdout-fault.c does not compile: $(head -n1 "$work/cc.log")"
fi
for fault in close=EIO close=ENOSPC hangup; do
    if [[ -n ${no_launcher:-} ]]; then
        fault_unavailable[$fault]=$no_launcher
    elif ! "$fault_launcher" "$fault" true 2>"$work/fault.log"; then
        fault_unavailable[$fault]=$(cat "$work/fault.log")
    fi
done

# Starts the command with standard input and output set up as STDIN and
# STDOUT say; standard error is set up by the caller.  Runs in a subshell.
launch() {
    local stdin=$1 stdout=$2
    shift 2
    case $stdin in
        file) exec <&5 ;;
        closed) exec <&- ;;
    esac
    case $stdout in
        file) exec "$@" >"$dir/stdout" ;;
        pipe)
            "$@" | cat >"$dir/stdout"
            return "${PIPESTATUS[0]}"
            ;;
        full) exec "$@" >/dev/full ;;
        close=*) exec "$fault_launcher" "$stdout" "$@" >"$dir/stdout" ;;
        hangup) exec "$fault_launcher" hangup "$@" ;;
        closed) exec "$@" >&- ;;
        gone)
            # A pipe whose reader has gone: open a fifo's write end while
            # a read-write descriptor stands in as the reader, then close it.
            mkfifo "$dir/fifo"
            # shellcheck disable=SC2094 # the fifo is opened twice on purpose
            exec 7<>"$dir/fifo" 6>"$dir/fifo" 7<&-
            exec "$@" >&6
            ;;
    esac
}

# quoted FILE: the file's bytes as one line, newlines shown as \n.
quoted() {
    printf '"%s"' "$(sed -z 's/\n/\\n/g' "$1")"
}

# invisible_difference A B: whether files A and B differ only in bytes that
# do not show as text: newlines, blanks, control characters.
invisible_difference() {
    [[ $(tr -d '[:space:][:cntrl:]' <"$1") == "$(tr -d '[:space:][:cntrl:]' <"$2")" ]]
}

# difference EXPECTED PRINTED: how PRINTED differs from EXPECTED, in words
# that are the same for one mistake whatever the expected text: what came
# after or instead of the expected bytes.
difference() {
    local want=$1 have=$2 size
    size=$(wc -c <"$want")
    if [[ -s $want ]] && cmp -s "$want" <(head -c "$size" "$have"); then
        printf 'had more after the expected text: %s' "$(quoted <(tail -c +$((size + 1)) "$have"))"
    elif [[ -s $have ]] && cmp -s "$have" <(head -c "$(wc -c <"$have")" "$want"); then
        printf 'stopped short of the expected text'
    else
        printf 'was %s' "$(quoted "$have")"
    fi
}

# bytes FILE: the file's bytes, one character each, as od shows them.
bytes() {
    od -An -c "$1" | sed 's/^/        /'
}

# compare WHAT EXPECTED PRINTED [SOURCE]: says in full how what the program
# printed on one stream differs from what was expected, and where the
# expected text comes from.
compare() {
    local what=$1 want=$2 have=$3 source=${4:+ (${4})}
    if [[ ! -s $want ]]; then
        printf '%s %s, expected nothing\n' "$what" "$(quoted "$have")"
        return
    fi
    printf '%s %s,\n' "$what" "$(quoted "$have")"
    printf '    expected %s%s\n' "$(quoted "$want")" "$source"
    # A final newline, which a hint names, needs no bytes shown.
    if invisible_difference "$want" "$have" && ! cmp -s <(cat "$want" && echo) "$have" &&
        ! cmp -s "$want" <(cat "$have" && echo); then
        printf '    The difference does not show as text; byte by byte, printed:\n'
        bytes "$have"
        printf '    and expected:\n'
        bytes "$want"
    fi
}

# report_line_hint EXPECTED PRINTED: what a difference in the report line
# suggests, where it suggests something.
report_line_hint() {
    local want=$1 have=$2 shown
    if cmp -s <(cat "$want" && echo) "$have"; then
        echo "    The line in tests/report-line.txt has no newline at its end, and the"
        echo "    program's has: save tests/report-line.txt with a newline at its end."
    elif cmp -s "$want" <(cat "$have" && echo); then
        echo "    The program's line lacks its final newline."
    else
        shown=$(cat "$have")
        if [[ $shown =~ ^'The factorial of '([0-9]+)' == '([0-9]+)' (should be '([0-9]+)')'$ &&
            ${BASH_REMATCH[2]} == "${BASH_REMATCH[3]}" ]] && factorial_of "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"; then
            echo "    That line is right for ${BASH_REMATCH[1]}! = ${BASH_REMATCH[2]}: if you changed the chain on purpose, put it in tests/report-line.txt."
        fi
    fi
}

# factorial_of N VALUE: whether VALUE is N!.
factorial_of() {
    local n=$1 value=1
    ((n >= 1 && n <= 20)) || return 1
    while ((n > 1)); do
        value=$((value * n))
        n=$((n - 1))
    done
    [[ $value == "$2" ]]
}

# run_case NAME STDIN STDOUT WANT-STDOUT WANT-STDERR WANT-STATUS COMMAND...
#   STDIN        file: a file whose offset must not move | closed
#   STDOUT       file | pipe | full: /dev/full | closed | gone: a pipe with no reader
#                | close=ERRNO: a file whose close fails with ERRNO
#                | hangup: a terminal whose other end has gone
#   WANT-STDOUT  report: the report line | -: not readable, so not compared
#   WANT-STDERR  the one line expected on standard error, or '' for nothing
#   COMMAND      the command line; the word FACTORIAL stands for the program
run_case() {
    local name=$1 stdin=$2 stdout=$3 want_stdout=$4 want_stderr=$5 want_status=$6
    shift 6
    local -a command=()
    local word
    for word; do
        if [[ $word == FACTORIAL ]]; then
            command+=("${emulator[@]}" "$program")
        else
            command+=("$word")
        fi
    done
    if [[ -n ${fault_unavailable[$stdout]:-} ]]; then
        printf 'skipped - %s: %s\n' "$name" "${fault_unavailable[$stdout]}"
        skipped=$((skipped + 1))
        return
    fi

    dir=$work/$((passed + failed + skipped))
    mkdir "$dir"
    printf '%s\n' "$unread_input" >"$dir/stdin"
    : >"$dir/stdout"
    if [[ -n $want_stderr ]]; then
        printf '%s\n' "$want_stderr" >"$dir/want-stderr"
    else
        : >"$dir/want-stderr"
    fi
    cp "$tests/report-line.txt" "$dir/want-stdout"

    exec 5<"$dir/stdin"
    (launch "$stdin" "$stdout" "${command[@]}") 2>"$dir/stderr"
    local status=$?
    local left_unread
    left_unread=$(cat <&5)
    exec 5<&-

    # The faults, in words that do not depend on the case, so that cases
    # failing the same way are seen to.
    local faults=() stdout_differs='' stderr_differs=''
    [[ $status == "$want_status" ]] ||
        faults+=("exit status $status, expected $want_status")
    if [[ $want_stdout == report ]] && ! cmp -s "$dir/want-stdout" "$dir/stdout"; then
        stdout_differs=1
        faults+=("standard output $(quoted "$dir/stdout"), expected the report line")
    fi
    if ! cmp -s "$dir/want-stderr" "$dir/stderr"; then
        stderr_differs=1
        faults+=("standard error $(difference "$dir/want-stderr" "$dir/stderr")")
    fi
    [[ $stdin != file || $left_unread == "$unread_input" ]] ||
        faults+=("standard input was read")

    if ((${#faults[@]} == 0)); then
        passed_cases+=("ok - $name")
        passed=$((passed + 1))
        return
    fi
    failed=$((failed + 1))
    local kind
    kind=$(printf '%s\n' "${faults[@]}")
    if [[ -n ${same_faults[$kind]+set} ]]; then
        same_faults[$kind]=$((same_faults[$kind] + 1))
        return
    fi
    same_faults[$kind]=0
    first_case[$kind]=$name
    fault_kinds+=("$kind")
    # In full: the first line after the case's name, the others indented.
    {
        if [[ $status != "$want_status" ]]; then
            printf 'exit status %s, expected %s\n' "$status" "$want_status"
        fi
        if [[ -n $stdout_differs ]]; then
            compare 'standard output' "$dir/want-stdout" "$dir/stdout" 'from tests/report-line.txt'
            report_line_hint "$dir/want-stdout" "$dir/stdout"
        fi
        [[ -z $stderr_differs ]] || compare 'standard error' "$dir/want-stderr" "$dir/stderr"
        [[ $stdin != file || $left_unread == "$unread_input" ]] ||
            printf 'read standard input, which it must leave unread\n'
    } | sed "1s/^/FAIL - $(sed 's/[\/&]/\\&/g' <<<"$name"): /; 2,\$s/^\([^ ]\)/    \1/"
}

none=''
full_error='factorial: write error: No space left on device'
closed_error='factorial: write error: Bad file descriptor'
pipe_error='factorial: write error: Broken pipe'
io_error='factorial: write error: Input/output error'

#        name                            stdin  stdout        stdout  stderr          status  command
run_case 'no arguments'                  file   file          report  "$none"         0       FACTORIAL
run_case 'arguments are ignored'         file   file          report  "$none"         0       FACTORIAL --help -v 4 '' 'two words'
run_case 'standard input closed'         closed file          report  "$none"         0       FACTORIAL
run_case 'empty environment'             file   file          report  "$none"         0       env -i FACTORIAL
run_case 'locale set to a missing one'   file   file          report  "$none"         0       env LANG=xx_XX.UTF-8 LC_ALL=xx_XX.UTF-8 LC_NUMERIC=xx_XX.UTF-8 FACTORIAL
run_case 'standard output a pipe'        file   pipe          report  "$none"         0       FACTORIAL
run_case 'standard output /dev/full'     file   full          -       "$full_error"   1       FACTORIAL
run_case 'standard output closed'        file   closed        -       "$closed_error" 1       FACTORIAL
run_case 'reader gone, SIGPIPE ignored'  file   gone          -       "$pipe_error"   1       env --ignore-signal=PIPE FACTORIAL
run_case 'reader gone, SIGPIPE default'  file   gone          -       "$none"         141     env --default-signal=PIPE FACTORIAL
run_case 'close fails: I/O error'        file   close=EIO     report  "$io_error"     1       FACTORIAL
run_case 'close fails: disk full'        file   close=ENOSPC  report  "$full_error"   1       FACTORIAL
run_case 'terminal hung up'              file   hangup        -       "$io_error"     1       FACTORIAL

same_way=()
for kind in "${fault_kinds[@]}"; do
    case ${same_faults[$kind]} in
        0) ;;
        1) same_way+=("1 more case fails the same way as '${first_case[$kind]}'") ;;
        *) same_way+=("${same_faults[$kind]} more cases fail the same way as '${first_case[$kind]}'") ;;
    esac
done
if ((failed == 0)); then
    printf '%s\n' "${passed_cases[@]}"
fi
printf '%d passed, %d failed, %d skipped' "$passed" "$failed" "$skipped"
if ((${#same_way[@]} > 0)); then
    printf ': %s' "$(printf '%s; ' "${same_way[@]}" | sed 's/; $//')"
fi
echo
if ((failed > 0)); then
    exit 1
elif ((skipped > 0)); then
    exit 77
fi
