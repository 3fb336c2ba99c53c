# shellcheck shell=bash
# Whether strace can watch a program here.  Containers and hardened kernels
# may refuse ptrace (see /proc/sys/kernel/yama/ptrace_scope).  (The chain
# test's gdb is the checker's to probe: checker/check --can-trace.)
#
# untraceable TOOL prints why TOOL cannot trace a program here, or nothing.
# Sourced by lib.sh, for the tests, and by can-trace.sh, for configure.

untraceable() {
    local tool=$1 package
    if ! command -v "$tool" >/dev/null; then
        # The project's one table of the package that provides each command.
        package=$(awk -F '\t' -v tool="$tool" '$1 == tool { print $2 }' \
            "$(dirname "${BASH_SOURCE[0]}")/../checker/packages.tsv")
        echo "$tool is not installed (Debian's package ${package:-unknown: checker/packages.tsv has no row for it})"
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
