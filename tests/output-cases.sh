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

    local faults=()
    [[ $status == "$want_status" ]] ||
        faults+=("exit status $status, expected $want_status")
    if [[ $want_stdout == report ]] && ! cmp -s "$dir/want-stdout" "$dir/stdout"; then
        faults+=("standard output is $(quoted "$dir/stdout"), expected $(quoted "$dir/want-stdout")")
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

printf '%d passed, %d failed, %d skipped\n' "$passed" "$failed" "$skipped"
if ((failed > 0)); then
    exit 1
elif ((skipped > 0)); then
    exit 77
fi
