# shellcheck shell=bash
# Sourced by the tests that watch the program through ptrace, with gdb or
# strace.
#
# need_tracer TOOL PROBE...: unless TOOL is installed and the command PROBE
# succeeds, showing that TOOL can trace a program here, exits 77, which CTest
# reports as skipped, and says why.  Containers and hardened kernels may
# refuse ptrace (see /proc/sys/kernel/yama/ptrace_scope).
need_tracer() {
    local tool=$1
    shift
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (Debian's package $tool)"
        exit 77
    fi
    if ! "$@" >/dev/null 2>&1; then
        echo "skipped: $tool cannot trace a program here (the kernel refuses ptrace)"
        exit 77
    fi
    # LeakSanitizer cannot work under ptrace; the black-box cases check leaks.
    export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
}
