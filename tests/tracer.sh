# shellcheck shell=bash
# Whether gdb or strace can watch a program here.  Containers and hardened
# kernels may refuse ptrace (see /proc/sys/kernel/yama/ptrace_scope).
#
# untraceable TOOL prints why TOOL cannot trace a program here, or nothing.
# TOOL is gdb, strace, or gdb-multiarch (a program under an emulator, which
# gdb reaches through the emulator's gdb stub rather than ptrace).  Each
# probe reads only the output it asks for: gdb may warn on standard error
# about its own set-up (with HOME unset, it has no folder for its index
# cache), which says nothing about whether it can trace.
#
# Sourced by lib.sh, for the tests, and by can-trace.sh, for configure.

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
            if [[ $("$tool" -nx -q -batch -ex 'python print("python")' 2>/dev/null) != python ]]; then
                echo "$tool has no Python, which the chain checks are written in"
            elif [[ $tool == gdb && $(gdb -nx -q -batch -ex starti -ex 'printf "traced\n"' \
                "$(command -v true)" 2>/dev/null) != *traced* ]]; then
                echo "gdb cannot trace a program here (the kernel refuses ptrace)"
            fi
            ;;
        strace)
            strace -qq -o /dev/null true >/dev/null 2>&1 ||
                echo "strace cannot trace a program here (the kernel refuses ptrace)"
            ;;
    esac
}
