#!/bin/bash
# Black-box cases for the factorial program.  Each row of the table at the
# bottom says how the program is started and what must come out of it: the
# exact bytes on standard output and standard error, and the exit status.
#
# usage: output-cases.sh PATH-TO-FACTORIAL

set -u

program=${1:?usage: output-cases.sh PATH-TO-FACTORIAL}
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

report='The factorial of 3 == 6 (should be 6)'
unread_input='standard input, which the program must leave unread'
passed=0
failed=0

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

# run_case NAME STDIN STDOUT WANT-STDOUT WANT-STDERR WANT-STATUS COMMAND...
#   STDIN        file: a file whose offset must not move | closed
#   STDOUT       file | pipe | full: /dev/full | closed | gone: a pipe with no reader
#   WANT-STDOUT  report: the report line | -: not readable, so not compared
#   WANT-STDERR  the one line expected on standard error, or '' for nothing
#   COMMAND      the command line; the word FACTORIAL stands for the program
run_case() {
    local name=$1 stdin=$2 stdout=$3 want_stdout=$4 want_stderr=$5 want_status=$6
    shift 6
    local -a command=()
    local word
    for word; do
        [[ $word == FACTORIAL ]] && word=$program
        command+=("$word")
    done

    dir=$work/$((passed + failed))
    mkdir "$dir"
    printf '%s\n' "$unread_input" >"$dir/stdin"
    : >"$dir/stdout"
    if [[ -n $want_stderr ]]; then
        printf '%s\n' "$want_stderr" >"$dir/want-stderr"
    else
        : >"$dir/want-stderr"
    fi
    printf '%s\n' "$report" >"$dir/want-stdout"

    exec 5<"$dir/stdin"
    (launch "$stdin" "$stdout" "${command[@]}") 2>"$dir/stderr"
    local status=$?
    local left_unread
    left_unread=$(cat <&5)
    exec 5<&-

    local faults=()
    [[ $status == "$want_status" ]] ||
        faults+=("exit status $status, expected $want_status")
    if [[ $want_stdout == report ]] && ! cmp -s "$dir/want-stdout" "$dir/stdout"; then
        faults+=("standard output differs from the report line")
    fi
    cmp -s "$dir/want-stderr" "$dir/stderr" ||
        faults+=("standard error differs from what was expected")
    [[ $stdin != file || $left_unread == "$unread_input" ]] ||
        faults+=("standard input was read")

    if ((${#faults[@]} == 0)); then
        printf 'ok - %s\n' "$name"
        passed=$((passed + 1))
        return
    fi
    printf 'FAIL - %s\n' "$name"
    printf '    %s\n' "${faults[@]}"
    local stream
    for stream in stdout stderr; do
        printf '    %s was:\n' "$stream"
        od -An -c "$dir/$stream" | sed 's/^/    /'
    done
    failed=$((failed + 1))
}

none=''
full_error='factorial: write error: No space left on device'
closed_error='factorial: write error: Bad file descriptor'
pipe_error='factorial: write error: Broken pipe'

#        name                            stdin  stdout  stdout  stderr         status command
run_case 'no arguments'                  file   file    report  "$none"        0      FACTORIAL
run_case 'arguments are ignored'         file   file    report  "$none"        0      FACTORIAL --help -v 4 '' 'two words'
run_case 'standard input closed'         closed file    report  "$none"        0      FACTORIAL
run_case 'empty environment'             file   file    report  "$none"        0      env -i FACTORIAL
run_case 'locale set to a missing one'   file   file    report  "$none"        0      env LANG=xx_XX.UTF-8 LC_ALL=xx_XX.UTF-8 LC_NUMERIC=xx_XX.UTF-8 FACTORIAL
run_case 'standard output a pipe'        file   pipe    report  "$none"        0      FACTORIAL
run_case 'standard output /dev/full'     file   full    -       "$full_error"   1      FACTORIAL
run_case 'standard output closed'        file   closed  -       "$closed_error" 1      FACTORIAL
run_case 'reader gone, SIGPIPE ignored'  file   gone    -       "$pipe_error"   1      env --ignore-signal=PIPE FACTORIAL
run_case 'reader gone, SIGPIPE default'  file   gone    -       "$none"        141    env --default-signal=PIPE FACTORIAL

printf '%d passed, %d failed\n' "$passed" "$failed"
((failed == 0))
