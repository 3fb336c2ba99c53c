#!/bin/bash
# The chain itself, checked in gdb on the compiled program: the three levels
# are visible to the whole program, each one yields its value whenever and
# however often it is called, and a run goes down main -> factorial3 ->
# factorial2 -> factorial1 and brings 1, 2 and 6 back up through each temp.
# The report line alone cannot show any of this: a chain with its
# multipliers swapped still prints 6.
#
# usage: chain.sh PATH-TO-FACTORIAL   (built without optimisation, with -g)
# Exits 77, which CTest reports as skipped, where gdb is missing or cannot
# trace a program.

set -u

program=${1:?usage: chain.sh PATH-TO-FACTORIAL}

# gdb runs every command it is given, even after one fails: it traces only
# if it gets as far as the printf.
# shellcheck disable=SC2317 # called by need_tracer
gdb_traces() {
    [[ $(gdb -nx -q -batch -ex starti -ex 'printf "traced\n"' "$(command -v true)" 2>&1) == *traced* ]]
}
# shellcheck source=tests/tracer.sh
source "${0%/*}/tracer.sh"
need_tracer gdb gdb_traces

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

# What gdb is asked, and below it the transcript that must come of it.
cat >"$work/commands" <<EOF
info functions ^factorial[0-9]
break main
run >'$work/stdout'
printf "check: factorial3() first, alone = %d\n", factorial3()
printf "check: factorial1() = %d\n", factorial1()
printf "check: factorial3() = %d\n", factorial3()
printf "check: factorial2() = %d\n", factorial2()
printf "check: factorial3() = %d\n", factorial3()
printf "check: factorial1() = %d\n", factorial1()
break factorial1
continue
backtrace
finish
printf "check: factorial1 returned %d\n", \$
next
printf "check: factorial2 temp = %d\n", temp
finish
printf "check: factorial2 returned %d\n", \$
next
printf "check: factorial3 temp = %d\n", temp
finish
printf "check: factorial3 returned %d\n", \$
continue
EOF

cat >"$work/expected" <<'EOF'
declared: int factorial1();
declared: int factorial2();
declared: int factorial3();
check: factorial3() first, alone = 6
check: factorial1() = 1
check: factorial3() = 6
check: factorial2() = 2
check: factorial3() = 6
check: factorial1() = 1
frame: factorial1
frame: factorial2
frame: factorial3
frame: main
check: factorial1 returned 1
check: factorial2 temp = 1
check: factorial2 returned 2
check: factorial3 temp = 2
check: factorial3 returned 6
exited normally
EOF

# Keep only what the checks are about: the declarations that gdb found (a
# level private to its source shows as "static", or inside an anonymous
# namespace), the function of each frame, the check lines and the end.
# DEBUGINFOD_URLS is dropped so that gdb never looks for symbols online;
# SHELL is set because gdb starts the program, and its redirection, with it.
env -u DEBUGINFOD_URLS SHELL=/bin/sh gdb -nx -q -batch -x "$work/commands" "$program" >"$work/gdb" 2>&1
sed -En \
    -e 's/^[0-9]+:[[:space:]]+(.*)$/declared: \1/p' \
    -e 's/^#[0-9]+ +(0x[0-9a-f]+ in )?(.+) \([^()]*\) at .*/frame: \2/p' \
    -e '/^check: /p' \
    -e 's/^\[Inferior [0-9]+ \(process [0-9]+\) (exited .*)\]$/\1/p' \
    "$work/gdb" >"$work/transcript"

status=0
if ! diff -u "$work/expected" "$work/transcript"; then
    echo "FAIL - the chain differs from the expected transcript (- expected, + seen)"
    status=1
fi
report='The factorial of 3 == 6 (should be 6)'
if ! printf '%s\n' "$report" | cmp -s - "$work/stdout"; then
    echo "FAIL - the program's run under gdb did not print the report line"
    status=1
fi
if ((status != 0)); then
    echo "gdb said:"
    sed 's/^/    /' "$work/gdb"
else
    echo "ok - the chain: linkage, levels called alone, the stack, each temp and value"
fi
exit "$status"
