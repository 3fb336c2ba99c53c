#!/usr/bin/env python3
"""Keeps the documents' claims true.

A block that follows a line "<!-- checked: NAME -->" in one of the documents
(README.md, BUILDING.md, TEACHING.md, exercises/README.md, docs/*.md) is one
that CI compares with the real program, or runs.  The block is a fenced one,
a table (lines that start with "|") or a list (lines that start with "- ").

  python3 .ci/readme.py block NAME   prints the block, one of RUN_BY_CI (a
                                     command CI runs)
  python3 .ci/readme.py run-by-ci    prints the names of RUN_BY_CI
  python3 .ci/readme.py check        compares every other marked block with
                                     what the program, CMakePresets.json and
                                     checker/packages.tsv give
  python3 .ci/readme.py update       rewrites the blocks that show what a
                                     command prints from what it prints now

What check compares:
  diagram          each "LINE  code" is on that line of main.cpp
  walkthrough      what the block walkthrough-command prints
  report-line      the line in tests/report-line.txt
  compiler         what its own first line, a command, prints
  presets          every workflow preset, and only those
  summary-header   the header of summary.csv, as checker/results.py writes it
  prerequisites*   each Debian package its Debian column names (or, in a
                   list, every package named in backquotes) is one .ci/run
                   installs (one of checker/packages.tsv), and each "CMake
                   N.N or later" is the version CMakeLists.txt (or, for the
                   presets, CMakePresets.json) asks for
A block of RUN_BY_CI is checked by .ci/run's running it (screenshot-command
by the browser test, class-across-hosts by the test of that name, which
.ci/run runs), through "readme.py block NAME", which gives no other block (.ci/run makes sure, at its end, that
it ran each one); "exercise N", "exercise N without FILE", "exercise N without
FILE, chain test" and "one-test" in exercises/README.md by exercises/check.py.  A marked block that nothing
checks is an error, and so is a name given to two blocks that differ.
README.md is at most README_LINES lines long.  A mismatch names the file and
line of the block.  Run from anywhere; check needs the README's build
(build/).
"""

import difflib
import glob
import json
import os
import re
import subprocess
import sys
from collections import namedtuple

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The table of Debian packages, which .ci/run installs, is the checker's.
sys.path.insert(0, os.path.join(ROOT, "checker"))
import packages as package_table
MARKER = re.compile(r"^( *)<!-- checked: (.+) -->$")
Block = namedtuple("Block", "path line text indent")

# What a learner reads top to bottom in ten minutes.
README_LINES = 200

# The blocks that .ci/run runs (and so checks), and nothing else may ask for.
RUN_BY_CI = ("test-command", "multi-config", "uninstall", "release", "checks",
             "limits", "screenshot-command", "class-across-hosts")
# When .ci/run sets it, the file where "block NAME" writes each NAME asked for.
BLOCKS_RUN = "FACTORIAL_BLOCKS_RUN"

problems = []


def documents():
    names = ["README.md", "BUILDING.md", "TEACHING.md", "exercises/README.md"]
    names += sorted(os.path.relpath(path, ROOT)
                    for path in glob.glob(os.path.join(ROOT, "docs", "*.md")))
    return [name for name in names if os.path.exists(os.path.join(ROOT, name))]


def read(name):
    with open(os.path.join(ROOT, name), encoding="utf-8") as document:
        return document.read()


def marked_blocks():
    """Every marked block of every document, in order, as (name, Block); the
    line is that of the block's first line (the fence, or the table's or the
    list's first row)."""
    found = []
    for path in documents():
        lines = read(path).split("\n")
        for number, line in enumerate(lines):
            marker = MARKER.match(line)
            if not marker:
                continue
            indent, name = marker.group(1), marker.group(2)
            start = number + 1
            if start < len(lines) and lines[start].startswith(indent + "```"):
                end = start + 1
                while end < len(lines) and not lines[end].startswith(indent + "```"):
                    end += 1
                text = "\n".join(row[len(indent):] for row in lines[start + 1:end])
                found.append((name, Block(path, start + 1, text + "\n", indent)))
            else:
                lead = indent + ("|" if lines[start:start + 1] and
                                 lines[start].startswith(indent + "|") else "- ")
                end = start
                while end < len(lines) and (lines[end].startswith(lead) or (
                        lead.endswith("- ") and end > start and
                        lines[end].startswith(indent + "  ") and lines[end].strip())):
                    end += 1
                found.append((name, Block(path, start + 1, "\n".join(lines[start:end]) + "\n",
                                          indent)))
    return found


def blocks():
    """Maps each marked block's name to its Block (the first, where two
    blocks share a name; check makes sure they say the same)."""
    found = {}
    for name, block in marked_blocks():
        found.setdefault(name, block)
    return found


def where(block):
    return f"{block.path}:{block.line}"


def stale(name, block, why, want=None, have=None):
    text = f"{where(block)}: the block '{name}' is stale: {why}"
    if want is not None:
        diff = difflib.unified_diff(have.splitlines(), want.splitlines(),
                                    block.path, "the program now", lineterm="")
        text += "\n" + "\n".join("    " + row for row in diff)
    problems.append(text)


def run(command, cwd=ROOT):
    return subprocess.run(command, cwd=cwd, shell=isinstance(command, str),
                          capture_output=True, text=True, check=False,
                          executable="/bin/bash" if isinstance(command, str) else None)


def check_diagram(name, block):
    """Every "LINE  code" in the diagram is on that line of main.cpp."""
    source_lines = read("main.cpp").split("\n")
    entries = re.findall(r"(?:^|\s)(\d+)  (\S.*?)(?=\s{2,}|$)", block.text, re.MULTILINE)
    if not entries:
        stale(name, block, "it shows no line numbers")
    for number, code in entries:
        number = int(number)
        actual = source_lines[number - 1] if 0 < number <= len(source_lines) else ""
        if code not in actual:
            stale(name, block, f"it shows '{code}' at line {number} of main.cpp, "
                  f"where main.cpp has '{actual.strip()}'")


def walkthrough_block(_block):
    """What the walk-through's command, as the document gives it, prints."""
    found = blocks()
    if "walkthrough-command" not in found:
        problems.append("README.md: no block 'walkthrough-command' to make the walk-through with")
        return None
    return run(found["walkthrough-command"].text.strip() + " 2>&1").stdout


def check_report_line(name, block):
    if block.text != read("tests/report-line.txt"):
        stale(name, block, "it is not the line in tests/report-line.txt",
              read("tests/report-line.txt"), block.text)


def compiler_block(block):
    command = block.text.split("\n")[0]
    if not command.startswith("$ "):
        stale("compiler", block, "its first line is not the command, after '$ '")
        return None
    return command + "\n" + run(command[2:]).stdout


# The blocks that show what a command prints: each one's maker.
GENERATED = {
    "walkthrough": walkthrough_block,
    "compiler": compiler_block,
}


def normalised(text):
    """What may differ from run to run: the process number of gdb's last line."""
    return re.sub(r"\(process \d+\)", "(process N)", text)


def check_generated(name, block):
    want = GENERATED[name](block)
    if want is not None and normalised(want) != normalised(block.text):
        stale(name, block, "its command prints otherwise (run 'python3 .ci/readme.py "
              "update' to take what it prints)", normalised(want), normalised(block.text))


def check_presets(name, block):
    shown = re.findall(r"`cmake --workflow --preset ([^`]+)`", block.text)
    listed = re.findall(r'^\s+"([^"]+)"', run(["cmake", "--workflow", "--list-presets"]).stdout,
                        re.MULTILINE)
    if not listed:
        stale(name, block, "cmake --workflow --list-presets lists no preset")
    for preset in listed:
        if preset not in shown:
            stale(name, block, f"CMakePresets.json defines the workflow preset {preset}, "
                  "which the table does not show")
    for preset in shown:
        if preset not in listed:
            stale(name, block, f"the table shows the preset {preset}, which "
                  "CMakePresets.json does not define")


def ci_packages():
    """The Debian packages that .ci/run installs where they are missing: those
    of checker/packages.tsv."""
    return {package for _command, package in package_table.rows()}


def cmake_versions():
    """The CMake versions that CMakeLists.txt and CMakePresets.json ask for."""
    build = re.search(r"cmake_minimum_required\(VERSION (\d+\.\d+)", read("CMakeLists.txt"))
    wanted = json.loads(read("CMakePresets.json"))["cmakeMinimumRequired"]
    return (build.group(1) if build else None,
            f"{wanted['major']}.{wanted['minor']}")


def check_prerequisites(name, block):
    installed = ci_packages()
    build_version, presets_version = cmake_versions()
    rows = block.text.rstrip("\n").split("\n")
    if rows[0].startswith("|"):
        header = [cell.strip() for cell in rows[0].strip("|").split("|")]
        if "Debian" not in header:
            stale(name, block, "the table has no column 'Debian'")
            return
        column = header.index("Debian")
        rows = [row for row in rows[2:] if row.startswith("|")]
        named = [(row, [cell.strip() for cell in row.strip("|").split("|")][column])
                 for row in rows]
    else:
        named = [(row, row) for row in rows]
    for row, packages in named:
        for package in re.findall(r"`([^`]+)`", packages):
            if package not in installed:
                stale(name, block, f"it names the Debian package {package}, which .ci/run "
                      "does not install (it is not in checker/packages.tsv)")
        for version in re.findall(r"CMake (\d+\.\d+) or later", row):
            want = presets_version if "preset" in row else build_version
            if version != want:
                stale(name, block, f"it asks for CMake {version}, where "
                      f"{'CMakePresets.json' if 'preset' in row else 'CMakeLists.txt'} "
                      f"asks for {want}")


def check_warnings():
    """A document names the strict builds' warnings as CMakePresets.json has them."""
    strict = [preset for preset in json.loads(read("CMakePresets.json"))["configurePresets"]
              if preset["name"] == "strict"][0]
    warnings = strict["environment"]["FACTORIAL_WARNINGS"]
    if not any(f"`{warnings}`" in read(path) for path in documents()):
        problems.append(f"BUILDING.md: no document names the warnings of the strict "
                        f"builds as CMakePresets.json has them, `{warnings}`")


def check_summary_header(name, block):
    """The header line of summary.csv, as the checker writes it."""
    import csv
    import io
    sys.dont_write_bytecode = True
    import results as checker_results
    text = io.StringIO()
    csv.writer(text, lineterminator="\n").writerow(checker_results.SUMMARY_HEADER)
    if block.text != text.getvalue():
        stale(name, block, "it is not the header that checker/check writes in summary.csv",
              text.getvalue(), block.text)


def check_ring(name, block):
    """The ring's list is what checker/ring.py declares, and the write check
    it admits is main.cpp's, token for token."""
    import ring
    want = ring.teaching_text()
    if block.text.strip("\n") != want:
        stale(name, block, "it is not what checker/check --list-ring prints", want, block.text)
    with open(os.path.join(ROOT, "main.cpp"), encoding="utf-8") as source:
        missing = ring.write_check_in(source.read())
    if missing:
        stale(name, block, "main.cpp does not hold checker/ring.py's write check, token for "
              "token: " + ", ".join(missing))


CHECKS = {
    "ring": check_ring,
    "summary-header": check_summary_header,
    "diagram": check_diagram,
    "walkthrough": check_generated,
    "compiler": check_generated,
    "presets": check_presets,
    "report-line": check_report_line,
    "walkthrough-command": lambda _name, _block: None,  # run by the walk-through's check
}


def checker_of(name, path):
    if name in CHECKS:
        return CHECKS[name]
    if name.startswith("prerequisites"):
        return check_prerequisites
    if name in RUN_BY_CI or (path == "exercises/README.md" and
                             re.fullmatch(r"exercise \d+( without \S+(, chain test)?)?|one-test", name)):
        return lambda _name, _block: None
    return None


def check_blocks():
    first = {}
    for name, block in marked_blocks():
        if name in first:
            if first[name].text != block.text:
                problems.append(f"{where(block)}: the block '{name}' differs from the one of "
                                f"the same name at {where(first[name])}")
            continue
        first[name] = block
        check = checker_of(name, block.path)
        if check is None:
            problems.append(f"{where(block)}: the block '{name}' is marked as checked, but "
                            "nothing checks it (.ci/readme.py has no check of that name, and "
                            "it is not one of RUN_BY_CI, which .ci/run runs)")
        else:
            check(name, block)
    for name in sorted(set(RUN_BY_CI) - set(first)):
        problems.append(f".ci/readme.py: .ci/run runs the block '{name}' (RUN_BY_CI), "
                        "which no document has")
    check_warnings()
    length = read("README.md").count("\n")
    if length > README_LINES:
        problems.append(f"README.md: {length} lines, more than the {README_LINES} a learner "
                        "reads in ten minutes; move a passage to a page of its own")


def update():
    for name, make in GENERATED.items():
        for other, block in marked_blocks():
            if other != name:
                continue
            new = make(block)
            if new is None:
                continue
            lines = read(block.path).split("\n")
            count = len(block.text.rstrip("\n").split("\n"))
            lines[block.line:block.line + count] = [block.indent + row
                                                    for row in new.rstrip("\n").split("\n")]
            with open(os.path.join(ROOT, block.path), "w", encoding="utf-8") as document:
                document.write("\n".join(lines))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    what = sys.argv[1]
    if what == "block" and len(sys.argv) == 3:
        name = sys.argv[2]
        if name not in RUN_BY_CI:
            sys.exit(f"the block '{name}' is not one that .ci/run runs: add it to RUN_BY_CI "
                     "in .ci/readme.py, so that check counts it as checked")
        found = blocks()
        if name not in found:
            sys.exit(f"no document has a block marked '{name}'")
        if os.environ.get(BLOCKS_RUN):
            with open(os.environ[BLOCKS_RUN], "a", encoding="utf-8") as ran:
                ran.write(name + "\n")
        sys.stdout.write(found[name].text)
        return
    if what == "run-by-ci" and len(sys.argv) == 2:
        print("\n".join(RUN_BY_CI))
        return
    if what == "update":
        update()
        return
    if what != "check":
        sys.exit(__doc__)
    check_blocks()
    if problems:
        print("\n".join(problems), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
