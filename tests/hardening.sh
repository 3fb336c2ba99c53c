#!/bin/bash
# The program is hardened in every build, whatever flags made it: position
# independent, so that ASLR moves it; full RELRO, so that what start-up has
# relocated cannot be overwritten later; and a stack that is never
# executable.  Where the build says how the program must be linked
# (FACTORIAL_EXPECTED_LINK, static or dynamic: a preset, or a cross
# toolchain file), the link is checked too.
#
# usage: hardening.sh PATH-TO-FACTORIAL [EMULATOR [ARG]...]
# The program is only read, never run.  Exits 77, which CTest reports as
# skipped, where there is no readelf.

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=elf.sh
source "$tests/elf.sh"
if ! command -v "$elf_readelf" >/dev/null; then
    echo "skipped: $elf_readelf is not installed (Debian's package binutils)"
    exit 77
fi

verdicts=$(elf_hardening "$program")
link=$(elf_link "$program")
case ${FACTORIAL_EXPECTED_LINK:-} in
    "$link") verdicts+=$'\n'"ok - linked $link, as this build must be" ;;
    static)
        verdicts+=$'\n'"FAIL - linked static, as this build must be: it is linked dynamic (configure says why)"
        ;;
    dynamic) verdicts+=$'\n'"FAIL - linked dynamic, as this build must be: it is a static PIE" ;;
    *) verdicts+=$'\n'"-- not checked: how it is linked ($link), because this build does not say how it must be" ;;
esac
echo "$verdicts"
[[ $verdicts != *'FAIL - '* ]]
