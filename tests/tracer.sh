# shellcheck shell=bash
# Whether strace can watch a program here.  Containers and hardened kernels
# may refuse ptrace (see /proc/sys/kernel/yama/ptrace_scope).  (The chain
# test's gdb is the checker's to probe: checker/check --can-trace.)
#
# untraceable TOOL prints why TOOL cannot trace a program here, or nothing.
# Sourced by lib.sh, for the tests, and by can-trace.sh, for configure.

untraceable() {
    local tool=$1
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed (Debian's package $tool)"
        return
    fi
    case $tool in
        strace)
            strace -qq -o /dev/null true >/dev/null 2>&1 ||
                echo "strace cannot trace a program here (the kernel refuses ptrace)"
            ;;
        *) echo "tracer.sh knows no probe of $tool" ;;
    esac
}
