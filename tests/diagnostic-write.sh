#!/bin/bash
# The write-error diagnostic must leave in a single write(2): standard error
# may be shared with other programs, and a line written in pieces can have
# another's output land inside it.  strace shows the program's writes.
#
# usage: diagnostic-write.sh PATH-TO-FACTORIAL [EMULATOR [ARG]...]
# Under an emulator, its writes are the program's: qemu-user makes one
# write(2) for each that the program makes.
# Exits 77, which CTest reports as skipped, where strace is missing or
# cannot trace a program.

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
need_tracer strace

cat >"$work/expected" <<'EOF'
write(2, "factorial: write error: No space left on device\n", 48) = 48
EOF
strace -f -qq -s 256 -e trace=write -e signal=none -o "$work/trace" \
    "${emulator[@]}" "$program" >/dev/full 2>/dev/null
status=$?
sed -En 's/^([0-9]+ +)?(write\(2,.*)$/\2/p' "$work/trace" >"$work/stderr-writes"

if ((status == 1)) && cmp -s "$work/expected" "$work/stderr-writes"; then
    echo "ok - the diagnostic on a full device is one write(2)"
    exit 0
fi
echo "FAIL - expected exit status 1 and this one write to standard error:"
sed 's/^/    /' "$work/expected"
echo "got exit status $status and these writes:"
sed 's/^/    /' "$work/trace"
exit 1
