#!/usr/bin/env python3
"""Makes each exercise of exercises/README.md from its answer key and checks
that it gives what the document says.

  python3 exercises/check.py          checks every exercise
  python3 exercises/check.py update   rewrites each exercise's block of
                                      check lines from what the test prints

For each exercise, its patch is applied to a copy of the tracked files, and
the document's test command is run there.  The tests that pass and fail must
be the ones its "**Tests:**" line names, "git apply -R --check" of its key
must succeed, its "**Go back:**" command must leave no change, the chain test's check lines, when
it fails, must be its block "exercise N", one line for each of the
checker's checks, and what "ctest --test-dir build --output-on-failure"
prints for it must fit in one screen (MAX_LINES).  The command for one test
alone (the block "one-test") must run that test and no other.  An exercise
made without its change to one file ("exercise N without FILE") must give
what that block shows of output-cases and, when the chain test fails too,
what the block "exercise N without FILE, chain test" shows of it.

The test command's last SCREEN_LINES lines must hold the first fault, for
each exercise and for each of MISTAKES, a learner's usual mistakes made in
a copy: the compiler's first error when the build fails, else the first
FAIL line of the first failing test (in first-fault.sh's order) and its
hint, and the page of the run when the chain test wrote one; and, with no
gdb on PATH, that the chain was not checked and which package to install.
It prints a table of them.  Run from anywhere.
"""

import concurrent.futures
import difflib
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The documents' marked blocks are read in one place, by CI's readme.py, and
# ctest's output in one, ctest_output.py.
sys.path.insert(0, os.path.join(ROOT, ".ci"))
import ctest_output
import readme
DOCUMENT = os.path.join(HERE, "README.md")
NAME = "exercises/README.md"
# A screen: what one exercise's failing tests print must fit in it.
MAX_LINES = 45
# What a learner sees of the test command without scrolling: its last
# lines must hold the first fault.
SCREEN_LINES = 24
# The tests in the order first-fault.sh looks for the first fault.
FAULT_ORDER = ("build", "output-cases", "chain", "diagnostic-write", "hardening")
# A learner's usual mistakes: each a change of main.cpp, as (what it is,
# the text replaced, what replaces it), or an exercise's patch made
# without one of its files.
MISTAKES = [
    ("a typo in the line", 'of 3 == "', 'of 3 = "'),
    ("no newline", "<< std::endl;", "<< std::flush;"),
    ("a missing ;", "return 2 * temp;", "return 2 * temp"),
    ("a renamed definition (factorial2 -> factorialTwo)", "int factorial2()\n{",
     "int factorialTwo()\n{"),
    ("return 2 * factorial1();", "const int temp = factorial1();\n    return 2 * temp;",
     "return 2 * factorial1();"),
    ("return temp + 1;", "return 2 * temp;", "return temp + 1;"),
    ("a new level factorial4, tests/report-line.txt unchanged",
     "3-longer-chain.patch", "tests/report-line.txt"),
    ("the line printed twice", '" (should be 6)" << std::endl;',
     '" (should be 6)" << std::endl;\n    std::cout << "The factorial of 3 == " << computed'
     ' << " (should be 6)" << std::endl;'),
    ('std::cout << "debug"', "int factorial1()\n{\n", 'int factorial1()\n{\n    std::cout << "debug";\n'),
    ("a loop in factorial3", "const int temp = factorial2();\n    return 3 * temp;",
     "const int temp = factorial2();\n    int product = 0;\n"
     "    for (int i = 0; i < 3; ++i) {\n        product += temp;\n    }\n    return product;"),
    # And ones whose cause the last lines must name in these words, not only
    # the first fault they show.
    ("temp declared, never set", "const int temp = factorial2();",
     "int temp;\n    factorial2();", "'temp' is used uninitialized"),
    ("no return in factorial2", "return 2 * temp;", "static_cast<void>(2 * temp);",
     "no return statement"),
    ("factorial2 calls itself", "const int temp = factorial1();", "const int temp = factorial2();",
     "infinite recursion"),
    ("the line on std::cerr", 'std::cout << "The factorial', 'std::cerr << "The factorial',
     "not std::cerr"),
    ("'\\n' and no flush before main returns", "<< std::endl;\n",
     "<< '\\n';\n    return 0;\n", "std::endl"),
    ("no #include <iostream>", "#include <iostream>\n", "", "'cout' is not a member of 'std'"),
    ("return 3 * factorial2();", "const int temp = factorial2();\n    return 3 * temp;",
     "return 3 * factorial2();", "factorial3 has no local temp"),
    ("factorial1 returns 0", "int factorial1()\n{\n    return 1;",
     "int factorial1()\n{\n    return 0;", "factorial1() gives 0"),
    ("factorial3 calls factorial1", "const int temp = factorial2();",
     "const int temp = factorial1();", "factorial2 is skipped"),
    ("factorial2 calls factorial1 twice", "return 2 * temp;",
     "return 2 * temp * factorial1();", "factorial2() gives"),
    ("a global temp", "int factorial3()\n{\n    const int temp = factorial2();",
     "int temp;\n\nint factorial3()\n{\n    temp = factorial2();", "a global variable"),
    ("3 + temp in factorial3", "return 3 * temp;", "return 3 + temp;", "factorial3() gives"),
]
# The chain test's lines, one per check, and a hint under a check.
CHECK_LINE = re.compile(r"^(ok {4}|FAIL {2}|-- {4}| {6}hint: )")

problems = []
# One row a case of the test command's last lines: see screen_row.
screens = []
run = readme.run


def document_lines():
    with open(DOCUMENT, encoding="utf-8") as document:
        return document.read().split("\n")


def fenced_blocks():
    """Maps each marked block of the document to (its fence's line, which is
    also the index of its first line of text, and its text)."""
    return {name: (block.line, block.text) for name, block in readme.marked_blocks()
            if block.path == NAME}


def exercises(lines):
    """Each exercise's number, line in the document (from 1), and text."""
    starts = [number for number, line in enumerate(lines) if re.match(r"^## \d+\. ", line)]
    ends = starts[1:] + [len(lines)]
    for start, end in zip(starts, ends):
        number = re.match(r"^## (\d+)\.", lines[start]).group(1)
        section = "\n".join(lines[start:end]).split("\n## ", 1)[0]
        yield number, start + 1, section


def copy_of_sources(copy):
    """The tracked files, committed in a repository of their own, so that the
    document's git commands work there as in a learner's clone."""
    done = run([os.path.join(ROOT, ".ci", "copy-tree"), "--git", copy], ROOT)
    if done.returncode != 0:
        sys.exit(f"exercises/check.py: .ci/copy-tree failed: {done.stderr.strip()}")


def ctest_outcome(output, test="chain", lines=CHECK_LINE):
    """Each test's outcome (passes or fails) from ctest's output, and the
    lines that one test printed (by default the chain test's check lines)."""
    outcome = {}
    for name, status in ctest_output.statuses(output).items():
        if name in ("build", "hardening") and status == "Passed":
            # The build that every test needs first, and the check of how
            # it links, which no edit of main.cpp changes: neither is an
            # outcome of an exercise, unless it fails.
            continue
        outcome[name] = "passes" if status == "Passed" else "fails"
    chain_lines = [row for row in ctest_output.printed(output).get(test, []) if lines.match(row)]
    return outcome, "".join(row + "\n" for row in chain_lines)


def try_exercise(number, line, section, blocks, test_command, checks):
    """Makes one exercise in a copy of the sources; returns the chain test's
    check lines, or None when the exercise could not be made."""
    where = f"{NAME}:{line}: exercise {number}"
    patch = re.search(r"\]\((\d+-[^)]+\.patch)\)", section)
    tests = re.search(r"\*\*Tests:\*\* (.*?)\.\n", section, re.DOTALL)
    back = re.search(r"\*\*Go back:\*\* `([^`]+)`", section)
    if not patch or not tests or not back:
        problems.append(f"{where} gives no answer key, no '**Tests:**' line or no '**Go back:**'")
        return None
    claimed = dict(re.findall(r"`([^`]+)` (passes|fails)", tests.group(1)))
    with tempfile.TemporaryDirectory() as copy:
        copy_of_sources(copy)
        applied = run(["git", "apply", os.path.join(HERE, patch.group(1))], copy)
        if applied.returncode != 0:
            problems.append(f"{where}: {patch.group(1)} does not apply to the sources as "
                            f"they are: {applied.stderr.strip()}")
            return None
        key = os.path.relpath(os.path.join(HERE, patch.group(1)), ROOT)
        compared = run(["git", "apply", "-R", "--check", key], copy)
        if compared.returncode != 0:
            problems.append(f"{where}: with the change made, git apply -R --check {key} "
                            f"fails: {compared.stderr.strip()}")
        result = run(test_command + " 2>&1", copy)
        screens.append(screen_row(f"exercise {number}", result.stdout, copy))
        screen = run("ctest --test-dir build --output-on-failure 2>&1", copy).stdout
        if number == "1" and "one-test" in blocks:
            check_one_test(blocks["one-test"][1].strip(), copy)
        run(back.group(1), copy)
        left = run(["git", "status", "--porcelain", "--untracked-files=no"], copy).stdout
        if left:
            problems.append(f"{where}: '{back.group(1)}' leaves changes behind:\n{left}")
    outcome, chain_lines = ctest_outcome(result.stdout)
    print(f"exercise {number}: " + ", ".join(f"{t} {v}" for t, v in outcome.items())
          + f"; ctest prints {screen.count(chr(10))} lines")
    if not outcome:
        problems.append(f"{where}: the test command ran no test:\n" + result.stdout)
        return None
    for test, verb in outcome.items():
        if claimed.get(test) != verb:
            problems.append(f"{where}: the document says '{test} "
                            f"{claimed.get(test, '(nothing)')}', but it {verb}")
    for test in claimed:
        if test not in outcome:
            problems.append(f"{where}: the document names a test {test}, which does not exist")
    if screen.count("\n") > MAX_LINES:
        problems.append(f"{where}: ctest --test-dir build --output-on-failure prints "
                        f"{screen.count(chr(10))} lines, more than a screen of {MAX_LINES} "
                        f"({lines_per_test(screen)})")
    # One line a check, but for the passing ones of a failed run, which
    # the chain test folds into one line that counts them.
    shown = sum(int(folded.group(1)) if (folded := re.match(r"^ok {4}(\d+) other checks? ",
                                                            row)) else 1
                for row in chain_lines.split("\n") if re.match(r"^(ok|FAIL|--) ", row))
    if chain_lines and checks and "tests/report-line.txt" not in read_patch(patch.group(1)) \
            and shown != checks:
        problems.append(f"{where}: the chain test printed {shown} check lines, but the checker "
                        f"makes {checks} checks: each must print a line, ok, FAIL or not checked")
    return chain_lines


def try_forgotten(number, section, file, block, test_command):
    """An exercise made without its change to one file: returns what
    output-cases then prints, which must name that file."""
    where = f"{NAME}:{block[0]}: exercise {number} without {file}"
    patch = re.search(r"\]\((\d+-[^)]+\.patch)\)", section)
    if not patch:
        problems.append(f"{where}: the exercise has no answer key")
        return None
    with tempfile.TemporaryDirectory() as copy:
        copy_of_sources(copy)
        applied = run(["git", "apply", f"--exclude={file}", os.path.join(HERE, patch.group(1))],
                      copy)
        if applied.returncode != 0 or not run(["git", "status", "--porcelain"], copy).stdout:
            problems.append(f"{where}: {patch.group(1)} does not apply without {file}: "
                            f"{applied.stderr.strip()}")
            return None
        result = run(test_command + " 2>&1", copy)
    _, printed = ctest_outcome(result.stdout, "output-cases", re.compile(r"."))
    _, chain = ctest_outcome(result.stdout)
    print(f"exercise {number} without {file}: output-cases prints {printed.count(chr(10))} lines, "
          f"the chain test {chain.count(chr(10))} check lines")
    if file not in printed:
        problems.append(f"{where}: output-cases does not name {file}:\n{printed}")
    return printed, chain


def screen_row(case, output, copy):
    """(CASE, lines the test command printed, whether its last SCREEN_LINES
    lines hold the first fault, what was looked for), from what the test
    command printed in the copy COPY."""
    statuses = ctest_output.statuses(output)
    printed = ctest_output.printed(output)
    wanted = []
    order = FAULT_ORDER + tuple(sorted(set(statuses) - set(FAULT_ORDER)))
    cause = cause_rows(printed.get("chain", [])) if statuses.get("chain") == "Failed" else []
    if cause and statuses.get("output-cases") == "Failed":
        # The chain's FAIL that names the cause; output-cases' is its
        # symptom.
        order = ("build", "chain") + order[1:]
    for test in order:
        # "Not Run", whose first word is Not: it waited on a test that failed.
        if statuses.get(test) in (None, "Passed", "Skipped", "Not"):
            continue
        rows = [row.rstrip() for row in printed.get(test, [])]
        if test == "build":
            found = [row for row in rows if re.search(
                r"(^|[: ])(fatal )?error:|undefined reference to", row)][:1]
        elif test == "chain" and cause and order[1] == "chain":
            found = cause
        else:
            at = next((i for i, row in enumerate(rows) if row.startswith("FAIL")), None)
            found = [] if at is None else rows[at:at + 1] + [
                row for row in rows[at + 1:at + 2] if row.lstrip().startswith("hint:")]
        # A failed test whose fault cannot be told is a fault not shown.
        wanted = found if found else [f"(a fault of the test {test})"]
        break
    page = os.path.join(copy, "build", "tests", "chain", "main", "report.html")
    if statuses.get("chain") not in (None, "Not") and os.path.exists(page):
        wanted.append(f"the page of your run, to open in a browser: {page}")
    last = [row.rstrip().lower() for row in output.rstrip("\n").split("\n")[-SCREEN_LINES:]]
    held = bool(wanted) and all(any(row.lower() in line for line in last) for row in wanted)
    return case, output.count("\n"), held, wanted


def cause_rows(rows):
    """The chain test's first FAIL line that names a cause, and its hint:
    one with a hint under it, or one about the chain, not only about what
    the program printed; [] when there is none."""
    rows = [row.rstrip() for row in rows]
    for at, row in enumerate(rows):
        if not row.startswith("FAIL"):
            continue
        hint = [row for row in rows[at + 1:at + 2] if row.lstrip().startswith("hint:")]
        if hint or not row.startswith(("FAIL  printed ", "FAIL  with ")):
            return [row] + hint
    return []


def tools_without(names):
    """A folder of links to every command on PATH but NAMES, to put in PATH's
    place, as on a machine that lacks them."""
    folder = tempfile.mkdtemp(prefix="path-without-")
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        if not os.path.isdir(directory):
            continue
        for name in os.listdir(directory):
            link = os.path.join(folder, name)
            if name in names or os.path.lexists(link):
                continue
            target = os.path.join(directory, name)
            if os.path.isfile(target) and os.access(target, os.X_OK):
                os.symlink(target, link)
    return folder


def try_mistake(mistake, test_command, path=None):
    """Makes one of MISTAKES in a copy of the sources (None: none) and runs
    the test command there, with PATH when given; returns its screen_row."""
    case, old, new, *named = mistake
    with tempfile.TemporaryDirectory() as copy:
        copy_of_sources(copy)
        if old is not None and old.endswith(".patch"):
            done = run(["git", "apply", f"--exclude={new}", os.path.join(HERE, old)], copy)
            if done.returncode != 0:
                problems.append(f"exercises/check.py: {case}: {old} does not apply: "
                                f"{done.stderr.strip()}")
                return None
        elif old is not None:
            with open(os.path.join(copy, "main.cpp"), encoding="utf-8") as file:
                source = file.read()
            if old not in source:
                problems.append(f"exercises/check.py: {case}: main.cpp has no {old!r} to change")
                return None
            with open(os.path.join(copy, "main.cpp"), "w", encoding="utf-8") as file:
                file.write(source.replace(old, new, 1))
        env = dict(os.environ, PATH=path) if path else None
        result = subprocess.run(test_command + " 2>&1", cwd=copy, shell=True, env=env,
                                executable="/bin/bash", capture_output=True, text=True,
                                check=False)
        row = screen_row(case, result.stdout, copy)
        if named:
            last = "\n".join(result.stdout.rstrip("\n").split("\n")[-SCREEN_LINES:])
            named_there = all(word.replace("'", "") in last.replace("‘", "").replace("’", "")
                              .replace("'", "") for word in named)
            row = (row[0], row[1], row[2] and named_there,
                   row[3] + [f"the cause, in the words: {'; '.join(named)}"])
        if path is None:
            return row
        return row, result.stdout


def without_gdb(test_command):
    """The project's own main.cpp, with no gdb on PATH: the last lines must
    say that the chain was not checked, and which package to install."""
    folder = tools_without({"gdb", "gdb-multiarch"})
    try:
        made = try_mistake(("main.cpp as it is, with no gdb on PATH", None, None),
                           test_command, folder)
    finally:
        shutil.rmtree(folder)
    if made is None:
        return None
    (case, lines, _, _), output = made
    last = "\n".join(output.rstrip("\n").split("\n")[-SCREEN_LINES:])
    wanted = ["the chain was not checked", "the package gdb"]
    held = bool(re.search(r"chain\b.*(not checked|skipped)|(not checked|skipped).*\bchain\b",
                          last, re.IGNORECASE)) and bool(re.search(r"package gdb\b", last))
    return case, lines, held, wanted


def no_stale_page(test_command):
    """The test command run on the project's own main.cpp, which writes the
    page, then again with a missing ;: the page must then say that main.cpp
    does not build and show the compiler's first error, and the last lines
    must name it."""
    case = "a missing ; after a run that wrote the page"
    with tempfile.TemporaryDirectory() as copy:
        copy_of_sources(copy)
        page = os.path.join(copy, "build", "tests", "chain", "main", "report.html")
        run(test_command + " 2>&1", copy)
        if not os.path.exists(page):
            problems.append(f"exercises/check.py: {case}: the first run wrote no page {page}")
            return None
        path = os.path.join(copy, "main.cpp")
        with open(path, encoding="utf-8") as file:
            source = file.read()
        with open(path, "w", encoding="utf-8") as file:
            file.write(source.replace("return 2 * temp;", "return 2 * temp", 1))
        output = run(test_command + " 2>&1", copy).stdout
        with open(page, encoding="utf-8") as file:
            text = html.unescape(file.read())
    error = next((row for row in output.split("\n") if " error: " in row), None)
    wanted = ["the page says main.cpp does not build", f"the page shows {error}",
              f"the last lines name the page {page}"]
    last = output.rstrip("\n").split("\n")[-SCREEN_LINES:]
    held = "main.cpp does not build" in text and error is not None and error in text and any(page in row for row in last)
    return case, output.count("\n"), held, wanted


def mistakes_on_screen(test_command):
    """Each of MISTAKES, the project without gdb and a page after a failed
    build: their rows."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        rows = list(pool.map(lambda mistake: try_mistake(mistake, test_command), MISTAKES))
        rows.append(without_gdb(test_command))
        rows.append(no_stale_page(test_command))
    return [row for row in rows if row]


def read_patch(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as patch:
        return patch.read()


def list_checks():
    """The checker's checks for the built-in line, one per line."""
    listed = run([os.path.join(ROOT, "checker", "check"), "--list-checks"], ROOT)
    return [row for row in listed.stdout.split("\n") if row.strip()] if listed.returncode == 0 else []


def lines_per_test(output):
    """How many lines each test printed, from ctest's output."""
    counts = {test: sum(1 for row in rows if row.strip())
              for test, rows in ctest_output.printed(output).items()}
    return ", ".join(f"{test} {count}" for test, count in counts.items() if count)


def check_one_test(command, copy):
    outcome, _ = ctest_outcome(run(command + " 2>&1", copy).stdout)
    ran = set(outcome) - {"build"}
    wanted = re.search(r"-R (\S+)", command)
    if not wanted or ran != {wanted.group(1)}:
        problems.append(f"{NAME}: the block 'one-test', {command}, ran "
                        f"{', '.join(sorted(ran)) or 'no test'}, not the one test it names")


def main():
    update = sys.argv[1:] == ["update"]
    if sys.argv[1:] and not update:
        sys.exit(__doc__)
    lines = document_lines()
    blocks = fenced_blocks()
    if "test-command" not in blocks:
        sys.exit(f"{NAME}: no block 'test-command'")
    test_command = blocks["test-command"][1].strip()
    checks = len(list_checks())
    recorded = {}
    found = list(exercises(lines))
    if not found:
        problems.append(f"{NAME}: no exercise ('## N. Title')")
    for number, line, section in found:
        chain_lines = try_exercise(number, line, section, blocks, test_command, checks)
        name = f"exercise {number}"
        if chain_lines is None:
            continue
        if not chain_lines:
            # A test that passes shows no lines of its own.
            if name in blocks:
                problems.append(f"{NAME}:{blocks[name][0]}: the block '{name}' shows check "
                                "lines, but the chain test passes and ctest shows none")
            continue
        if name not in blocks:
            problems.append(f"{NAME}:{line}: exercise {number} has no block '{name}' "
                            "of the chain test's lines")
            continue
        first, text = blocks[name]
        recorded[name] = chain_lines
        if chain_lines != text and not update:
            diff = difflib.unified_diff(text.splitlines(), chain_lines.splitlines(),
                                        NAME, "the chain test now", lineterm="")
            problems.append(f"{NAME}:{first}: the block '{name}' is stale: the chain test "
                            "prints other lines (run 'python3 exercises/check.py update' "
                            "to take them)\n" + "\n".join("    " + row for row in diff))
    screens.extend(mistakes_on_screen(test_command))
    print(f"| case | lines shown | the last {SCREEN_LINES} lines hold the first fault |\n"
          "|---|---:|---|")
    for case, shown, held, wanted in screens:
        print(f"| {case} | {shown} | {'yes' if held else 'no'} |")
        if not held:
            problems.append(f"exercises/check.py: {case}: the last {SCREEN_LINES} lines of the "
                            f"test command do not hold all of: " + "; ".join(wanted))
    sections = {number: section for number, _, section in found}
    for name, block in blocks.items():
        forgotten = re.fullmatch(r"exercise (\d+) without (\S+)", name)
        if not forgotten:
            continue
        found = try_forgotten(forgotten.group(1), sections.get(forgotten.group(1), ""),
                              forgotten.group(2), block, test_command)
        if found is None:
            continue
        # Its block shows what output-cases prints, and the block NAME, chain
        # test what the chain test prints, when it fails.
        chain_name = f"{name}, chain test"
        if found[1] and chain_name not in blocks:
            problems.append(f"{NAME}:{block[0]}: the chain test fails too, and there is no "
                            f"block '{chain_name}' of its lines")
        for shown, printed, test in ((name, found[0], "output-cases"),
                                     (chain_name, found[1], "the chain test")):
            if shown not in blocks:
                continue
            recorded[shown] = printed
            if printed != blocks[shown][1] and not update:
                diff = difflib.unified_diff(blocks[shown][1].splitlines(), printed.splitlines(),
                                            NAME, f"{test} now", lineterm="")
                problems.append(f"{NAME}:{blocks[shown][0]}: the block '{shown}' is stale: {test} "
                                "prints other lines (run 'python3 exercises/check.py update' to "
                                "take them)\n" + "\n".join("    " + row for row in diff))
    if update:
        # From the last block up, so that the earlier ones keep their place.
        for name in sorted(recorded, key=lambda n: blocks[n][0], reverse=True):
            first, text = blocks[name]
            count = len(text.split("\n")) - 1
            lines[first:first + count] = recorded[name].rstrip("\n").split("\n")
        with open(DOCUMENT, "w", encoding="utf-8") as document:
            document.write("\n".join(lines))
    if problems:
        print("\n".join(problems), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
