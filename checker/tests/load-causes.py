#!/usr/bin/env python3
"""What a busy machine did to the checker's verdicts, each cause made here on
an idle one by a delay put into a copy of the checker: the copy must give
the verdicts that the checker gives.

- The reader of the facts is slow (4 KiB each tenth of a second): the
  judge's line of facts, larger than a pipe holds, waits for room, and a
  signal that comes meanwhile (a stub's end, SIGCHLD) cut the write short,
  "the checker's debugger session sent a line it could not read".
- The reader of the facts is given its first turn late, after the session
  has ended (the line of facts fits in the pipe): the checker waited 5 s
  for it, then judged without its lines, "the checker's debugger session
  ended early".
- A watchdog's thread ends late (a second after its timer was cancelled):
  the threads piled up, each with its stack and malloc arena, until gdb had
  no address space or thread left ("can't start new thread"; gdb's own
  crash; "gdb finds no main with debug information").

usage: load-causes.py [--checker FOLDER]   (a copy of checker/ to test instead)
Exits 0 when every case holds, 1 otherwise, 77 (skipped) when a tool the
checker needs is missing.
"""

import json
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

# (what is slow, the delays as (the file of the copy, a line of it, what
# takes the line's place), and the submissions with the verdict each must
# get).
CASES = [
    ("the reader of the facts takes 4 KiB each tenth of a second, and gdb gets a signal as it writes",
     [("submission.py", "            chunk = os.read(fd, 65536)\n",
       "            chunk = os.read(fd, 4096)\n            __import__('time').sleep(0.1)\n"),
      # A signal for gdb's own thread, as a stub's end (SIGCHLD) is.
      ("judge.py", "    def send(self, facts):\n",
       "    def send(self, facts):\n"
       "        threading.Timer(0.2, signal.pthread_kill,\n"
       "                        (threading.main_thread().ident, signal.SIGCHLD)).start()\n")],
     {"assign-later": "pass", "project": "pass"}),
    ("the reader of the facts is given its first turn 8 s late",
     [("submission.py", '    """Collects the judge\'s lines until every writer has closed."""\n',
       '    """Collects the judge\'s lines until every writer has closed."""\n'
       "    __import__('time').sleep(8)\n")],
     {"project": "pass"}),
    ("each watchdog's thread ends a second after its timer is cancelled",
     [("judge.py", "import gdb\n", "import gdb\n"
       "_timer_run = threading.Timer.run\n"
       "threading.Timer.run = lambda self: (_timer_run(self), time.sleep(1))\n")],
     {"project": "pass", "return-two": "fail"}),
]


def submission(name, folder):
    if name == "project":
        path = folder / "project.cpp"
        shutil.copy(PROJECT / "main.cpp", path)
    else:
        path = folder / f"{name}.cpp"
        shutil.copy(HERE / "submissions" / f"{name}.cpp", path)
    return str(path)


def main():
    for tool in ("gdb", "bwrap", "g++"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed (Debian's package {package_for(tool)})")
            return 77
    failures = 0
    with tempfile.TemporaryDirectory() as top:
        top = Path(top)
        for number, (what, delays, expected) in enumerate(CASES):
            copy = top / f"checker-{number}"
            shutil.copytree(CHECKER, copy, ignore=shutil.ignore_patterns("tests", "__pycache__"))
            missing = []
            for filename, line, replacement in delays:
                text = (copy / filename).read_text()
                if line not in text:
                    missing.append(f"{filename} has no line {line.strip()!r} to put it at")
                (copy / filename).write_text(text.replace(line, replacement, 1))
            if missing:
                print(f"FAIL  {what}: {'; '.join(missing)}")
                failures += 1
                continue
            sources = top / f"class-{number}"
            sources.mkdir()
            paths = [submission(name, sources) for name in expected]
            out = top / f"out-{number}"
            # The delays lengthen each check by seconds on purpose: on a busy
            # machine they would take it past the usual 20 s, which these
            # cases do not try.
            done = subprocess.run([str(copy / "check"), "--jobs", "2", "--deadline", "60",
                                   "--output", str(out), "--", *paths], capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, timeout=300)
            for name, verdict in expected.items():
                try:
                    results = json.loads((out / name / "results.json").read_text())
                except (OSError, ValueError) as error:
                    results = {"status": f"no results ({error})"}
                said = results.get("message") or ""
                if results.get("status") == verdict:
                    print(f"ok    {what}: {name} is {verdict}")
                else:
                    failures += 1
                    print(f"FAIL  {what}: {name} is {results.get('status')}, expected {verdict}"
                          f"{': ' + said if said else ''}")
            if done.returncode not in (0, 1):
                failures += 1
                print(f"FAIL  {what}: the checker exited {done.returncode}: {done.stderr[-400:]}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
