# shellcheck shell=bash
# The opening that the test scripts share, sourced first by each:
#
#   usage: SCRIPT PATH-TO-FACTORIAL [EMULATOR [ARG]...]
#
# With an emulator (qemu-user, for a cross build), the program runs under
# it.  This sets program, emulator (an array, empty for a native build),
# tests (the folder of the tests) and work (a folder of this run's own,
# removed when the script ends), and gives the skip rule of a test that
# traces the program: need_tracer TOOL.

set -u

# shellcheck disable=SC2034 # used by the scripts that source this
program=${1:?usage: ${0##*/} PATH-TO-FACTORIAL [EMULATOR [ARG]...]}
shift
# shellcheck disable=SC2034
emulator=("$@")
tests=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=tracer.sh
source "$tests/tracer.sh"

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

# need_tracer TOOL: exits 77, which CTest reports as skipped, and says why,
# unless TOOL can trace a program here.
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
