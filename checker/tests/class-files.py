#!/usr/bin/env python3
"""The files of a class, and the results folder: what the checker reads and
writes whatever the class is.

- 70 right students, one of them a folder named index.html, checked at a
  limit of 64 open files: 70 passes, summary.csv and DIR/index.html (a file,
  the class's index, naming that student index.html, linked to index.html-2).
- A source with two hard links, and, as root, a main.cpp hard-linked to a
  file that root alone may read: each refused with its reason, and nothing
  of the root-only file in the results.

usage: class-files.py [--checker FOLDER]   (a copy of checker/ to test instead)
Exits 0 when everything holds, 1 otherwise, 77 (skipped) when a tool the
checker needs is missing.
"""

import csv
import os
import resource
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
CHECKER = HERE.parent
PROJECT = CHECKER.parent
if "--checker" in sys.argv[1:-1]:
    CHECKER = Path(sys.argv[sys.argv.index("--checker") + 1]).resolve()
sys.dont_write_bytecode = True
sys.path.insert(0, str(HERE.parent))
from packages import package_for  # noqa: E402

STUDENTS = 70
OPEN_FILES = 64
SECRET = "root-only-secret-7f3a"

failures = []


def report(ok, what, detail=""):
    print(f"ok    {what}" if ok else f"FAIL  {what}" + (f": {detail}" if detail else ""))
    if not ok:
        failures.append(what)


def few_files():
    resource.setrlimit(resource.RLIMIT_NOFILE, (OPEN_FILES, OPEN_FILES))


def check(arguments, limit=None):
    return subprocess.run([str(CHECKER / "check"), "--no-page", "--jobs", "4", *arguments],
                          capture_output=True, text=True, timeout=600, preexec_fn=limit,
                          stdin=subprocess.DEVNULL)


def large_class(top):
    class_folder = top / "class"
    class_folder.mkdir()
    for number in range(1, STUDENTS):
        shutil.copy(PROJECT / "main.cpp", class_folder / f"student{number:02}.cpp")
    (class_folder / "index.html").mkdir()
    shutil.copy(PROJECT / "main.cpp", class_folder / "index.html" / "main.cpp")
    out = top / "results"
    done = check(["--output", str(out), "--", *sorted(map(str, class_folder.iterdir()))],
                 few_files)
    passes = [line for line in done.stdout.splitlines() if line.split()[1:2] == ["pass"]]
    report(done.returncode == 0 and len(passes) == STUDENTS,
           f"{STUDENTS} right students at a limit of {OPEN_FILES} open files: {STUDENTS} passes",
           f"status {done.returncode}, {len(passes)} passes; {done.stderr[-600:]}")
    try:
        rows = list(csv.reader((out / "summary.csv").open(encoding="utf-8")))[1:]
    except OSError as error:
        rows = []
        report(False, "summary.csv is written", str(error))
    # The row names the student as given, index.html, and its source; its
    # results are in the folder index.html-2.
    named = [row for row in rows if row[0] == "index.html"]
    report(len(rows) == STUDENTS and all(row[1] == "pass" for row in rows)
           and len(named) == 1 and named[0][6] == str(class_folder / "index.html" / "main.cpp"),
           f"summary.csv lists the {STUDENTS}, the folder index.html as given, with its source",
           f"{len(rows)} rows: {[row[:2] for row in rows if row[1] != 'pass' or 'index' in row[0]]}")
    index = out / "index.html"
    report(index.is_file() and not index.is_symlink()
           and 'href="index.html-2/report.html"' in index.read_text(encoding="utf-8", errors="replace"),
           "DIR/index.html is the class's index, and lists the student index.html",
           "it is a folder" if index.is_dir() else "missing" if not index.exists()
           else "it does not link index.html-2/report.html")
    report((out / "index.html-2" / "results.json").is_file(),
           "the student index.html has its results in DIR/index.html-2")


def shared_sources(top):
    class_folder = top / "shared"
    class_folder.mkdir()
    shutil.copy(PROJECT / "main.cpp", class_folder / "first.cpp")
    os.link(class_folder / "first.cpp", class_folder / "second.cpp")
    expected = {"first": "2 hard links", "second": "2 hard links"}
    if os.geteuid() == 0:
        # A file of root's that no one else may read, and a student whose
        # main.cpp is a second name of it; and one only root may read.
        secret = top / "secret.txt"
        secret.write_text(f"{SECRET}\n")
        secret.chmod(0o600)
        (class_folder / "linked").mkdir()
        os.link(secret, class_folder / "linked" / "main.cpp")
        shutil.copy(PROJECT / "main.cpp", class_folder / "private.cpp")
        (class_folder / "private.cpp").chmod(0o600)
        expected.update(linked="2 hard links", private="root alone")
    else:
        print("note  not root: a source that root alone may read is not tried")
    out = top / "shared-results"
    done = check(["--output", str(out), "--", *sorted(map(str, class_folder.iterdir()))])
    for name, words in expected.items():
        line = next((line for line in done.stdout.splitlines() if line.split()[:1] == [name]), "")
        report(line.split()[1:2] == ["error"] and words in line,
               f"{name}: refused, with the reason ({words})", line or done.stdout[-400:])
    leaked = [str(path) for path in out.rglob("*") if path.is_file()
              and SECRET in path.read_text(encoding="utf-8", errors="replace")]
    report(SECRET not in done.stdout + done.stderr and not leaked,
           "nothing of the root-only file is in the results or on the terminal", str(leaked))
    report(done.returncode == 1, "the class's status is 1", f"status {done.returncode}")


def main():
    for tool in ("gdb", "bwrap", "g++"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed (Debian's package {package_for(tool)})")
            return 77
    with tempfile.TemporaryDirectory() as top:
        os.chmod(top, 0o755)
        large_class(Path(top))
        shared_sources(Path(top))
    print(f"{len(failures)} failed" if failures else "every case held")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
