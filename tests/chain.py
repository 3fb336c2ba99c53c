# The chain checks, run inside gdb by chain.sh on the compiled program.
#
# They find the levels the program defines (factorial1 ... factorialK) and
# check each the same way: it is visible to the whole program; called on its
# own, again and in any order, it always gives N times the level below (1 for
# factorial1); while main runs, the calls go down main -> factorialK -> ...
# -> factorial1, and on the way back up each level keeps in temp what the
# level below returned.  Every name in a message is one that gdb reported.
#
# Each check writes one line to the file named by CHAIN_REPORT: "ok", "FAIL"
# or "--" (not checked, because a check it depends on failed), then what it
# checks or, on failure, what was expected and what the program did.
# gdb's own output, errors included, goes to its log and never into a check.
#
# CHAIN_STDOUT names the file for the program's standard output when gdb
# starts the program itself; CHAIN_REMOTE names the gdb stub to connect to
# when an emulator has started it.  CHAIN_EXPECTED names the expected line.

import os
import re
import shlex

import gdb

report = open(os.environ["CHAIN_REPORT"], "w", encoding="utf-8")


def ok(text):
    report.write(f"ok    {text}\n")


def fail(text):
    report.write(f"FAIL  {text}\n")


def not_checked(text, reason):
    report.write(f"--    not checked: {text}, because {reason}\n")


def level(number):
    return f"factorial{number}"


def quiet(command):
    """Runs a gdb command, keeping what it prints for the log alone."""
    gdb.write(gdb.execute(command, to_string=True))


def stack():
    """The functions on the stack, innermost first, down to main."""
    names = []
    frame = gdb.newest_frame()
    while frame is not None:
        name = frame.name() or "??"
        name = name.replace("(anonymous namespace)::", "")
        names.append(name)
        if name == "main":
            break
        frame = frame.older()
    return names


def running():
    return gdb.selected_inferior().pid != 0 and gdb.selected_thread() is not None


def start():
    """Starts the program under gdb and stops it at main's first line."""
    quiet("break main")
    if "CHAIN_REMOTE" in os.environ:
        quiet(f"target remote {os.environ['CHAIN_REMOTE']}")
        gdb.execute("continue")
    else:
        gdb.execute(f"run >{shlex.quote(os.environ['CHAIN_STDOUT'])}")
    quiet("delete")
    return running() and stack()[:1] == ["main"]


def find_levels():
    """Maps each level number to its declaration as gdb lists it."""
    listing = gdb.execute("info functions factorial[0-9]", to_string=True)
    levels = {}
    for line in listing.splitlines():
        declared = re.match(r"^\d+:\s+(.*;)$", line)
        name = declared and re.search(r"\bfactorial(\d+)\(", declared.group(1))
        if name:
            levels[int(name.group(1))] = declared.group(1)
    return levels


def check_levels(levels):
    numbers = sorted(levels)
    if not numbers:
        fail("the program defines no level: expected factorial1, factorial2, ...")
        return 0
    top = numbers[-1]
    missing = [level(n) for n in range(1, top + 1) if n not in levels]
    if missing:
        found = ", ".join(level(n) for n in numbers)
        fail(f"the program defines {found}: {', '.join(missing)} "
             f"{'is' if len(missing) == 1 else 'are'} missing")
        return 0
    ok(f"the program defines the levels {chain_text(top)}, with none missing")
    return top


def chain_text(top):
    if top <= 3:
        return ", ".join(level(n) for n in range(1, top + 1))
    return f"factorial1 ... {level(top)}"


def check_linkage(levels):
    for number, declaration in sorted(levels.items()):
        name = level(number)
        if "(anonymous namespace)" in declaration:
            fail(f"{name} is in an anonymous namespace: a level must be visible "
                 "to the whole program")
        elif declaration.startswith("static "):
            fail(f"{name} is static: a level must be visible to the whole program")
        else:
            ok(f"{name} is visible to the whole program")


def call_alone(top):
    """Calls each level from main's first line: the top first, then every
    other level with the top again after it, then factorial1 once more.
    Returns each level's values in the order they came, or None for a level
    that gdb could not call."""
    order = [top]
    for number in range(1, top):
        order += [number, top]
    order.append(1)
    values = {number: [] for number in range(1, top + 1)}
    for number in order:
        if values[number] is None:
            continue
        try:
            values[number].append(int(gdb.parse_and_eval(f"{level(number)}()")))
        except gdb.error as error:
            gdb.write(f"calling {level(number)}(): {error}\n")
            values[number] = None
    return values


def check_values(top, values):
    """One check per level: it gives one value, whenever and however often it
    is called, and that value is its number times the level below's.
    Returns None when every level passed, or else what went wrong."""
    broken = None  # (the level, what is wrong with it) that the levels above rest on
    wrong = None
    for number in range(1, top + 1):
        name = level(number)
        claim = f"{name}() gives {expected_text(number)} on every call"
        seen = values[number]
        if broken:
            not_checked(claim, f"{broken[0]}, a level below it, {broken[1]}")
            continue
        if seen is None:
            fail(f"{name}() could not be called on its own from main (see the gdb log)")
            broken = (name, "could not be called")
            continue
        if len(set(seen)) > 1:
            first, then = seen[0], next(v for v in seen if v != seen[0])
            fail(f"{name}() gave {first}, then {then}: it keeps state between calls")
            broken = (name, "keeps state between calls")
            continue
        value = seen[0]
        expected = 1 if number == 1 else number * values[number - 1][0]
        if value != expected:
            hint = f"({expected_text(number)}"
            below = values[number - 1][0] if number > 1 else None
            if below is not None and below != factorial(number - 1):
                hint += f", which gives {below}"
            fail(f"{name}() gives {value}, expected {expected} {hint})")
            wrong = wrong or "a level gives a wrong value"
            continue
        how = "" if number == 1 else f" ({expected_text(number)})"
        ok(f"{name}() gives {value}{how}, however often and "
           "in whatever order it is called")
    if broken:
        return f"{broken[0]} {broken[1]}"
    return wrong


def expected_text(number):
    return "1" if number == 1 else f"{number} × {level(number - 1)}()"


def factorial(number):
    product = 1
    for factor in range(2, number + 1):
        product *= factor
    return product


def level_number(name):
    matched = re.fullmatch(r"factorial(\d+)", name)
    return int(matched.group(1)) if matched else None


def next_stop():
    """Continues to the next level's entry; returns the stack there, or None
    when the program has ended."""
    gdb.execute("continue")
    return stack() if running() else None


def not_gone_down(highest):
    """Reports the calls below a wrong one as not checked."""
    for number in range(highest, 1, -1):
        not_checked(f"{level(number)} calls {level(number - 1)}",
                    "the calls do not go down the whole chain")
    return False


def walk_down(top):
    """Follows the calls from main down to factorial1, one breakpoint per
    level.  Returns whether they went down the whole chain."""
    for number in range(1, top + 1):
        quiet(f"break {level(number)}")
    frames = next_stop()
    if frames is None or len(frames) < 2:
        fail(f"main calls no level: it must obtain the value from {level(top)}")
        return not_gone_down(top)
    called = frames[-2]
    if level_number(called) != top:
        fail(f"main calls {called}, expected {level(top)}, the highest level")
        return not_gone_down(top)
    ok(f"main calls {level(top)}, the highest level")

    for number in range(top, 1, -1):
        caller, wanted = level(number), level(number - 1)
        expected_stack = [level(n) for n in range(number - 1, top + 1)] + ["main"]
        frames = next_stop()
        if frames == expected_stack:
            ok(f"{caller} calls {wanted}")
            continue
        if frames is None or frames[1:] != expected_stack[1:]:
            fail(f"{caller} returns without calling {wanted}")
        else:
            callee = frames[0]
            callee_number = level_number(callee)
            if callee_number is not None and callee_number < number - 1:
                skipped = ", ".join(level(n) for n in range(callee_number + 1, number))
                fail(f"{caller} calls {callee} directly: {skipped} "
                     f"{'is' if number - callee_number == 2 else 'are'} skipped")
            elif callee == caller:
                fail(f"{caller} calls itself: it must call the level below, {wanted}")
            else:
                fail(f"{caller} calls {callee}, expected {wanted}, the level below it")
        return not_gone_down(number - 1)
    ok("the stack in factorial1 reads " + ", ".join(stack()))
    return True


def walk_up(top, went_down):
    """Finishes one level at a time from factorial1 and checks that the level
    above keeps the returned value in temp."""
    lost = None if went_down else "the calls do not go down the whole chain"
    for number in range(2, top + 1):
        name, below = level(number), level(number - 1)
        claim = f"{name} keeps in temp what {below} returned"
        if lost:
            not_checked(claim, lost)
            continue
        quiet("finish")
        returned = int(gdb.history(0))
        caller = gdb.selected_frame()
        quiet("next")
        temp = None
        if gdb.selected_frame() == caller:
            try:
                temp = int(caller.read_var("temp"))
            except ValueError:
                pass
        if temp is None:
            fail(f"{name} has no local temp: it must keep what {below} returned in temp")
            lost = f"{name} has no temp to follow the value up by"
        elif temp != returned:
            fail(f"{name}'s temp is {temp}, but {below} returned {returned}")
        else:
            ok(f"{name} keeps in temp what {below} returned: {returned}")


def run_to_end(values_wrong):
    """Lets the program finish and checks its line and its exit status."""
    quiet("delete")
    if running():
        gdb.execute("continue")
    claim = "the run under gdb prints the expected line and exits with status 0"
    if values_wrong:
        not_checked(claim, values_wrong)
        return
    with open(os.environ["CHAIN_EXPECTED"], encoding="utf-8") as expected_file:
        expected = expected_file.read()
    with open(os.environ["CHAIN_STDOUT"], encoding="utf-8", errors="replace") as printed_file:
        printed = printed_file.read()
    status = gdb.parse_and_eval("$_exitcode")
    status = None if status.type.code == gdb.TYPE_CODE_VOID else int(status)
    if printed != expected:
        fail(f"the run under gdb printed {printed!r}, expected {expected!r}")
    elif status != 0:
        fail(f"the run under gdb ended with status {status}, expected 0"
             if status is not None else "the run under gdb did not exit normally")
    else:
        ok(claim)


def main():
    levels = find_levels()
    top = check_levels(levels)
    check_linkage(levels)
    if not top:
        not_checked("the values and the calls of the levels",
                    "the levels are not factorial1 ... factorialK")
        return
    if not start():
        not_checked("the values and the calls of the levels",
                    "the program did not stop at main under gdb (see the gdb log)")
        return
    values_wrong = check_values(top, call_alone(top))
    went_down = walk_down(top)
    walk_up(top, went_down)
    run_to_end(values_wrong)


try:
    main()
except gdb.error as error:
    gdb.write(f"chain.py stopped: {error}\n")
    fail("the checks could not go on: gdb stopped them (see the gdb log)")
report.close()
