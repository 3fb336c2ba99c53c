# shellcheck shell=bash
# Whether gdb or strace can watch a program here.  Containers and hardened
# kernels may refuse ptrace (see /proc/sys/kernel/yama/ptrace_scope).
#
# Sourced by the tests that use them: need_tracer TOOL exits 77, which CTest
# reports as skipped, and says why, unless TOOL can trace here.
# Run by configure, so that the reason shows where the build is made:
#   bash tests/tracer.sh TOOL   prints the reason and exits 77, or exits 0.
# TOOL is gdb, strace, or gdb-multiarch (a program under an emulator, which
# gdb reaches through the emulator's gdb stub rather than ptrace).

# untraceable TOOL: prints why TOOL cannot trace a program here, or nothing.
untraceable() {
    local tool=$1
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed (Debian's package $tool)"
        return
    fi
    case $tool in
        gdb | gdb-multiarch)
            # gdb goes on after a failed command: it traces only if it gets
            # as far as the printf.
            if [[ $("$tool" -nx -q -batch -ex 'python print("python")' 2>&1) != python ]]; then
                echo "$tool has no Python, which the chain checks are written in"
            elif [[ $tool == gdb && $(gdb -nx -q -batch -ex starti -ex 'printf "traced\n"' \
                "$(command -v true)" 2>&1) != *traced* ]]; then
                echo "gdb cannot trace a program here (the kernel refuses ptrace)"
            fi
            ;;
        strace)
            strace -qq -o /dev/null true >/dev/null 2>&1 ||
                echo "strace cannot trace a program here (the kernel refuses ptrace)"
            ;;
    esac
}

need_tracer() {
    local reason
    reason=$(untraceable "$1")
    if [[ -n $reason ]]; then
        echo "skipped: $reason"
        exit 77
    fi
    # LeakSanitizer cannot work under ptrace; the black-box cases check leaks.
    export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    reason=$(untraceable "${1:?usage: tracer.sh gdb|strace|gdb-multiarch}")
    [[ -z $reason ]] || {
        echo "$reason"
        exit 77
    }
fi
