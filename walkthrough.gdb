# Watch the factorial chain run, one level at a time:
#
#   gdb -q -batch -x walkthrough.gdb build/factorial
#
# It needs a build that keeps the chain as written, with debug information,
# as the README's build does.  Each command is shown, after a "+", before
# what it prints: type them yourself in "gdb build/factorial" to go slower.
set filename-display basename
set debuginfod enabled off
set print address off
set trace-commands on

# Stop at main's first line, before any level has run.
break main
run

# The calls go down: step into factorial3, then factorial2, then factorial1,
# and look at the stack there.
step
step
step
backtrace

# The values come back up: finish each level, step over the assignment
# to its temp, and look at what it received; main receives 6.
finish
next
print temp
finish
next
print temp
finish

# main has its value and has printed nothing yet; let it go on.
continue
