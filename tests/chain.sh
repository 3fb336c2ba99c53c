#!/bin/bash
# The chain itself, checked in gdb on the running program by chain.py: the
# levels it defines, each one's value however and whenever it is called, the
# calls going down from main to factorial1 and the values coming back up
# through each temp.  The report line alone cannot show any of this: a chain
# with its multipliers swapped still prints 6.
#
# usage: chain.sh PATH-TO-FACTORIAL [EMULATOR [ARG]...]
# The program must be built without optimisation, with -g.  With an emulator
# (qemu-user), the program runs under it and gdb-multiarch reaches it through
# the emulator's gdb stub; an emulator's -L DIR is where gdb finds the
# target's libraries too.  Exits 77, which CTest reports as skipped, where
# gdb is missing or cannot trace a program.

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# CTest names the gdb: gdb-multiarch for a program under an emulator.
gdb=${FACTORIAL_GDB:-gdb}
need_tracer "$gdb"

export CHAIN_REPORT=$work/report CHAIN_STDOUT=$work/stdout CHAIN_EXPECTED=$tests/report-line.txt
gdb_options=(-nx -q -batch)

if ((${#emulator[@]} > 0)); then
    # The stub listens on a socket in this run's own folder, so that runs
    # side by side never meet.
    export CHAIN_REMOTE=$work/gdb-stub
    "${emulator[@]}" -g "$CHAIN_REMOTE" "$program" >"$CHAIN_STDOUT" &
    for _ in {1..100}; do
        [[ -S $CHAIN_REMOTE ]] && break
        sleep 0.05
    done
    for ((i = 0; i < ${#emulator[@]} - 1; i++)); do
        [[ ${emulator[i]} == -L ]] && gdb_options+=(-ex "set sysroot ${emulator[i + 1]}")
    done
fi

# DEBUGINFOD_URLS is dropped so that gdb never looks for symbols online;
# SHELL is set because gdb starts the program, and its redirection, with it.
env -u DEBUGINFOD_URLS SHELL=/bin/sh \
    "$gdb" "${gdb_options[@]}" -x "$tests/chain.py" "$program" >"$work/gdb" 2>&1 </dev/null
touch "$CHAIN_REPORT"

cat "$CHAIN_REPORT"
if [[ -s $CHAIN_REPORT ]] && ! grep -qv '^ok ' "$CHAIN_REPORT"; then
    exit 0
fi
[[ -s $CHAIN_REPORT ]] || echo "FAIL  the checks did not run: gdb ended before them"
echo
echo "gdb's log, for whoever wants the details:"
sed 's/^/    /' "$work/gdb"
exit 1
