#!/usr/bin/env python3
"""Keeps the README's claims true.

A fenced block that follows a line "<!-- checked: NAME -->" in README.md is
one that CI compares with the real program, or runs:

  python3 .ci/readme.py block NAME   prints the block (a command CI runs)
  python3 .ci/readme.py check        compares the diagram, the walk-through,
                                     the compiler's listing and the preset
                                     table with what the program and
                                     CMakePresets.json give
  python3 .ci/readme.py exercises    makes each "Try it yourself" exercise
                                     from its patch in a copy of the sources
                                     and checks the outcome the README gives
  python3 .ci/readme.py update       rewrites the walk-through and listing
                                     blocks from what the program prints now

A mismatch names the README block to update.  Run from anywhere; it works
in the folder above its own, and check needs the README's build (build/).
"""

import difflib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
README = os.path.join(ROOT, "README.md")
MARKER = re.compile(r"^( *)<!-- checked: (.+) -->$")

problems = []


def blocks():
    """Maps each checked block's name to (line number, text, indent)."""
    with open(README, encoding="utf-8") as readme:
        lines = readme.read().split("\n")
    found = {}
    for number, line in enumerate(lines):
        marker = MARKER.match(line)
        if not marker:
            continue
        indent, name = marker.group(1), marker.group(2)
        start = number + 1
        if start < len(lines) and lines[start].startswith(indent + "```"):
            end = start + 1
            while not lines[end].startswith(indent + "```"):
                end += 1
            text = "\n".join(row[len(indent):] for row in lines[start + 1:end])
            found[name] = (start + 1, text + "\n", indent)
        else:
            end = start
            while end < len(lines) and lines[end].startswith(indent + "|"):
                end += 1
            found[name] = (start + 1, "\n".join(lines[start:end]) + "\n", indent)
    return found


def stale(name, line, why, want=None, have=None):
    text = f"README.md:{line}: the block '{name}' is stale: {why}"
    if want is not None:
        diff = difflib.unified_diff(have.splitlines(), want.splitlines(),
                                    "README.md", "the program now", lineterm="")
        text += "\n" + "\n".join("    " + row for row in diff)
    problems.append(text)


def run(command, cwd=ROOT):
    return subprocess.run(command, cwd=cwd, shell=isinstance(command, str),
                          capture_output=True, text=True, check=False,
                          executable="/bin/bash" if isinstance(command, str) else None)


def check_diagram(found):
    """Every "LINE  code" in the diagram is on that line of main.cpp."""
    line, text, _ = found["diagram"]
    with open(os.path.join(ROOT, "main.cpp"), encoding="utf-8") as source:
        source_lines = source.read().split("\n")
    entries = re.findall(r"(?:^|\s)(\d+)  (\S.*?)(?=\s{2,}|$)", text, re.MULTILINE)
    if not entries:
        stale("diagram", line, "it shows no line numbers")
    for number, code in entries:
        number = int(number)
        actual = source_lines[number - 1] if 0 < number <= len(source_lines) else ""
        if code not in actual:
            stale("diagram", line,
                  f"it shows '{code}' at line {number} of main.cpp, "
                  f"where main.cpp has '{actual.strip()}'")


def walkthrough_block(_found):
    return run("gdb -q -batch -x walkthrough.gdb build/factorial 2>&1").stdout


def compiler_block(found):
    command = found["compiler"][1].split("\n")[0]
    if not command.startswith("$ "):
        stale("compiler", found["compiler"][0], "its first line is not the command, after '$ '")
        return None
    return command + "\n" + run(command[2:]).stdout


# The blocks that show what a command prints: each one's maker, and what
# may differ from run to run (the process number of gdb's last line).
GENERATED = {
    "walkthrough": walkthrough_block,
    "compiler": compiler_block,
}


def normalised(text):
    return re.sub(r"\(process \d+\)", "(process N)", text)


def check_blocks(found):
    check_diagram(found)
    for name, make in GENERATED.items():
        line, text, _ = found[name]
        want = make(found)
        if want is not None and normalised(want) != normalised(text):
            stale(name, line, "its command prints otherwise (run 'python3 .ci/readme.py "
                  "update' to take what it prints)", normalised(want), normalised(text))
    check_presets(found)
    check_warnings()


def check_presets(found):
    line, text, _ = found["presets"]
    shown = re.findall(r"`cmake --workflow --preset ([^`]+)`", text)
    listed = re.findall(r'^\s+"([^"]+)"', run(["cmake", "--workflow", "--list-presets"]).stdout,
                        re.MULTILINE)
    if not listed:
        stale("presets", line, "cmake --workflow --list-presets lists no preset")
    for name in listed:
        if name not in shown:
            stale("presets", line, f"CMakePresets.json defines the workflow preset {name}, "
                  "which the table does not show")
    for name in shown:
        if name not in listed:
            stale("presets", line, f"the table shows the preset {name}, which "
                  "CMakePresets.json does not define")


def check_warnings():
    """The README names the strict builds' warnings as CMakePresets.json has them."""
    with open(os.path.join(ROOT, "CMakePresets.json"), encoding="utf-8") as presets:
        strict = [preset for preset in json.load(presets)["configurePresets"]
                  if preset["name"] == "strict"][0]
    warnings = strict["environment"]["FACTORIAL_WARNINGS"]
    with open(README, encoding="utf-8") as readme:
        text = readme.read()
    if f"`{warnings}`" not in text:
        problems.append(f"README.md: the section 'For developers' does not name the warnings "
                        f"of CMakePresets.json, `{warnings}`")


def update():
    for name, make in GENERATED.items():
        found = blocks()
        first, old, indent = found[name]
        new = make(found)
        if new is None:
            continue
        with open(README, encoding="utf-8") as readme:
            lines = readme.read().split("\n")
        count = len(old.rstrip("\n").split("\n"))
        lines[first:first + count] = [indent + row for row in new.rstrip("\n").split("\n")]
        with open(README, "w", encoding="utf-8") as readme:
            readme.write("\n".join(lines))


def exercises(found):
    """Each exercise, made from its patch in a copy of the sources, gives the
    outcome that the README claims: which tests pass and which fail, and the
    lines other than ok that the chain test prints."""
    with open(README, encoding="utf-8") as readme:
        text = readme.read()
    section = text.split("## Try it yourself", 1)[1].split("\n## ", 1)[0]
    items = re.split(r"\n(?=\d+\. \*\*)", section)[1:]
    if not items:
        problems.append("README.md: the section 'Try it yourself' has no exercises")
    test_command = found["test-command"][1].strip()
    tracked = run(["git", "ls-files", "-z"]).stdout.split("\0")
    for item in items:
        number = item.split(".", 1)[0]
        name = f"exercise {number}"
        line = text[:text.index(item.strip().split("\n")[0])].count("\n") + 1
        patch = re.search(r"\((exercises/[^)]+\.patch)\)", item)
        tests = re.search(r"\*\*Tests:\*\* (.*?)\.\n", item, re.DOTALL)
        if not patch or not tests:
            problems.append(f"README.md:{line}: {name} gives no answer key or no '**Tests:**' line")
            continue
        claimed = dict((test, verb) for test, verb in
                       re.findall(r"`([^`]+)` (passes|fails)", tests.group(1)))
        claimed_lines = found[name][1] if name in found else ""
        with tempfile.TemporaryDirectory() as copy:
            for path in filter(None, tracked):
                target = os.path.join(copy, path)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(os.path.join(ROOT, path), target)
            applied = run(["git", "apply", os.path.join(ROOT, patch.group(1))], cwd=copy)
            if applied.returncode != 0:
                problems.append(f"README.md:{line}: {name}: {patch.group(1)} does not apply "
                                f"to main.cpp as it is: {applied.stderr.strip()}")
                continue
            result = run(test_command + " 2>&1", cwd=copy)
        outcome, chain_lines = ctest_outcome(result.stdout)
        print(f"{name}: " + ", ".join(f"{t} {v}" for t, v in outcome.items()))
        if not outcome:
            problems.append(f"README.md:{line}: {name}: the test command ran no test:\n"
                            + result.stdout)
            continue
        for test, verb in outcome.items():
            if claimed.get(test) != verb:
                problems.append(f"README.md:{line}: {name}: the README says "
                                f"'{test} {claimed.get(test, '(nothing)')}', but it {verb}")
        for test in claimed:
            if test not in outcome:
                problems.append(f"README.md:{line}: {name}: the README names a test "
                                f"{test}, which does not exist")
        if chain_lines != claimed_lines:
            stale(name, line, "the chain test prints other lines than ok",
                  chain_lines, claimed_lines)


def ctest_outcome(output):
    """Each test's outcome (passes or fails) from ctest's output, and the
    lines other than ok that the chain test printed."""
    outcome = {}
    chain_lines = []
    current = None
    for row in output.split("\n"):
        status = re.match(r"^\s*\d+/\d+ Test +#\d+: (\S+) \.+\s*(\**)(\w+)", row)
        if status:
            current = status.group(1)
            outcome[current] = "passes" if status.group(3) == "Passed" else "fails"
            if current in ("build", "hardening") and outcome[current] == "passes":
                # The build that every test needs first, and the check of how
                # it links, which no edit of main.cpp changes: neither is an
                # outcome of an exercise, unless it fails.
                del outcome[current]
            continue
        if re.match(r"^\s+Start +\d+: ", row) or re.match(r"^\d+% tests passed", row):
            current = None
        elif current == "chain" and re.match(r"^(FAIL  |--    )", row):
            chain_lines.append(row)
    return outcome, "".join(row + "\n" for row in chain_lines)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    found = blocks()
    what = sys.argv[1]
    if what == "block":
        sys.stdout.write(found[sys.argv[2]][1])
        return
    if what == "update":
        update()
        return
    if what == "check":
        check_blocks(found)
    elif what == "exercises":
        exercises(found)
    else:
        sys.exit(__doc__)
    if problems:
        print("\n".join(problems), file=sys.stderr)
        sys.exit(1)


main()
