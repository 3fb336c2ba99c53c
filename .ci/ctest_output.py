#!/usr/bin/env python3
"""What ctest printed, read in one place: each test's status, the lines each
test printed after it (as --output-on-failure shows them), and the lines that
say a test was skipped.  CI, the exercises' check and the checker's own test
read ctest's output through this.

  python3 .ci/ctest_output.py skipped       prints the lines of ctest's output,
                                            on standard input, that say a test
                                            was skipped; exits 1 when there is
                                            one, else 0
  python3 .ci/ctest_output.py status NAME   prints the status of the test NAME
                                            (Passed, Failed, Skipped, Timeout
                                            ...), or nothing when it did not run
"""

import re
import sys

# "  2/5 Test  #2: chain ........***Failed    0.10 sec": the test's name and
# the first word of its status, after the stars of one that did not pass.
STATUS = re.compile(r"^\s*\d+/\d+ Test +#\d+: (\S+) \.+\s*(\**)(\w+)")
# Where the lines that one test printed end: the next test starts, or the
# summary begins.
END = re.compile(r"^\s+Start +\d+: |^\d+% tests passed")
# A skipped test, in its status line or in the list of the tests that did
# not run, wherever the line is in the output of a command that ran ctest.
SKIPPED = re.compile(r"\(Skipped\)|\*\*\*Skipped")


def statuses(output):
    """Maps each test to its status, in the order ctest reported them."""
    found = {}
    for row in output.split("\n"):
        status = STATUS.match(row)
        if status:
            found[status.group(1)] = status.group(3)
    return found


def printed(output):
    """Maps each test that has a status line to the lines printed under it."""
    found = {}
    current = None
    for row in output.split("\n"):
        status = STATUS.match(row)
        if status:
            current = status.group(1)
            found[current] = []
        elif END.match(row):
            current = None
        elif current is not None:
            found[current].append(row)
    return found


def skips(output):
    """The lines that say a test was skipped."""
    return [row for row in output.split("\n") if SKIPPED.search(row)]


def main():
    arguments = sys.argv[1:]
    # A test may print any bytes.
    output = sys.stdin.buffer.read().decode(errors="replace") if arguments else ""
    if arguments == ["skipped"]:
        found = skips(output)
        for row in found:
            print(row)
        return 1 if found else 0
    if len(arguments) == 2 and arguments[0] == "status":
        status = statuses(output).get(arguments[1])
        if status:
            print(status)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
