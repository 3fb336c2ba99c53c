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
- gdb is slow to start the program (its first thread is held up 8 s, as
  gdb's own work is on a busy machine): the watchdog counted gdb's time as
  the program's, interrupted the start, then killed it, "gdb could not
  start the program: During startup program terminated with signal
  SIGKILL", an error on a right chain.
- The program is killed during its start once its libraries are read (what
  the watchdog did): gdb's reading of its code, at addresses where nothing
  is left, failed, and no-loop passed a loop it had not seen.  Unreadable
  code leaves the session's checks not made, and the check unfinished.
- gdb loses its stop at main: inside the ring, a start that did not reach
  main is the machine's, and the check unfinished.
- A watchdog's thread ends late (half a second after it is told to stop):
  not waited for, the threads pile up, each with its stack and malloc
  arena, until gdb has no address space or thread left ("can't start new
  thread"; gdb's own crash; "gdb finds no main with debug information").
- gdb cannot start the program at all: the machine's fault, an unfinished
  check, never an error of the submission's.
- gdb waits for the program's stops on SIGCHLD, which goes to any one of
  gdb's threads that does not block it: one that a watchdog's thread took
  left gdb waiting for ever on a stopped program (a start that hung till
  the submission's 20 s were out, about one check in 600 of a class on an
  idle machine).  The race is too narrow to make at will: the copy shows
  instead that each watchdog's thread blocks the signals gdb takes.
- A process kept for the checks of a class ends while it waits for the
  next: the next check must start a new one, never fail.  One that ends
  during a check leaves that check unfinished, and it is made once more.
- The machine spends the submission's 20 s before the program runs: each
  run is cut short, or not made, though the program did not hang, and the
  check is unfinished, never a failed report line.  Such a check is made
  once more, and a machine idle again then gives the verdict.

usage: load-causes.py [--checker FOLDER]   (a copy of checker/ to test instead)
Exits 0 when every case holds, 1 otherwise, 77 (skipped) when a tool the
checker needs is missing.
"""

import concurrent.futures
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
    ("gdb takes 8 s to make the program's process, as on a busy machine",
     # Held up at its first thread, the program's process is the shell, stopped
     # by gdb, that will exec the program: the watchdog's time ran on, and it
     # interrupted, then killed it ("During startup program terminated with
     # signal SIGKILL").
     [("judge.py", '    stop_at_main = gdb.Breakpoint("-qualified main", internal=True, temporary=True)\n',
       '    stop_at_main = gdb.Breakpoint("-qualified main", internal=True, temporary=True)\n'
       "    if not hasattr(start, 'slowed'):\n"
       "        start.slowed = []\n"
       "        gdb.events.new_thread.connect(\n"
       "            lambda event: start.slowed or start.slowed.append(time.sleep(8)))\n")],
     {"project": "pass"}),
    ("the program is killed during its start, once gdb has read its C library (as the watchdog killed it on a busy machine)",
     # Its memory gone, gdb could not read its code at the addresses it had
     # moved to: its loop is unknown, never a pass of no-loop.
     [("judge.py", '    stop_at_main = gdb.Breakpoint("-qualified main", internal=True, temporary=True)\n',
       '    stop_at_main = gdb.Breakpoint("-qualified main", internal=True, temporary=True)\n'
       "    def lose(event):\n"
       "        if 'libc.so' in (event.new_objfile.filename or '') and not second:\n"
       "            os.kill(gdb.selected_inferior().pid, signal.SIGKILL)\n"
       "    gdb.events.new_objfile.connect(lose)\n")],
     {"loop-factorial3": ("unfinished", ("no-loop",))}),
    ("gdb's stop at main is lost, and the program runs to its end before gdb holds it",
     # Inside the exercise's ring, nothing of the program's own runs before
     # main: a start that does not reach main is never the program's doing.
     [("judge.py", '    stop_at_main = gdb.Breakpoint("-qualified main", internal=True, temporary=True)\n',
       '    stop_at_main = gdb.Breakpoint("-qualified main", internal=True, temporary=True)\n'
       "    stop_at_main.enabled = False\n")],
     {"project": "unfinished"}),
    ("each watchdog's thread ends half a second after it is told to stop",
     # A thread for each resumption of the program, some 20 in a check: not
     # waited for, they pile up past the 16 processes of gdb's session.
     [("judge.py", "\ndef program_pid(remote):\n",
       "\n_watch = Watchdog.watch\n"
       "Watchdog.watch = lambda self: (_watch(self), time.sleep(0.5))\n"
       "\n\ndef program_pid(remote):\n")],
     {"project": "pass", "return-two": "fail"}),
    ("gdb cannot start the program: the command it starts it through is missing",
     [("submission.py", '        config["program_limits"] = [tool("prlimit"), ',
       '        config["program_limits"] = ["/nonexistent/prlimit", ')],
     {"project": "unfinished"}),
    ("each process kept for the checks ends as soon as it has answered (as the kernel's out-of-memory killer may end one)",
     # Reused for the third submission, a process that has ended must give
     # way to a new one, not make that submission's check fail.
     [("workers.py", "    with idle_lock:\n        idle.append(worker)\n",
       "    worker.kill()\n    worker.wait()\n"
       "    with idle_lock:\n        idle.append(worker)\n")],
     {"project": "pass", "assign-later": "pass", "brace-init": "pass"}),
    ("the first process kept for the checks is killed in the middle of its check (its program built, not yet run)",
     # The check it made is the machine's failure, unfinished: checked once
     # more, in a new process, it gets its verdict.
     [("submission.py", "    def run_plainly(self, box):\n",
       "    def run_plainly(self, box):\n"
       "        if not os.path.exists(__file__ + '.killed'):\n"
       "            open(__file__ + '.killed', 'w').close()\n"
       "            os.kill(os.getpid(), __import__('signal').SIGKILL)\n")],
     {"project": "pass", "assign-later": "pass"}, ()),
    ("the machine takes 19.8 of the submission's 20 s before the program first runs",
     # What is left is too little for a run, and each run is not made: the
     # program did not hang, the machine spent its time.
     [("submission.py", "    def run_plainly(self, box):\n",
       "    def run_plainly(self, box):\n"
       "        __import__('time').sleep(max(0, self.deadline - __import__('time').monotonic() - 0.2))\n")],
     {"project": "unfinished"}, ()),
    ("the machine takes 19.8 of the first check's 20 s, and is idle again after",
     # Checked once more, the program gets its verdict.
     [("submission.py", "    def run_plainly(self, box):\n",
       "    def run_plainly(self, box):\n"
       "        if not getattr(Submission, 'slowed', False):\n"
       "            Submission.slowed = True\n"
       "            __import__('time').sleep(max(0, self.deadline - __import__('time').monotonic() - 0.2))\n")],
     {"project": "pass"}, ()),
]


def submission(name, folder):
    if name == "project":
        path = folder / "project.cpp"
        shutil.copy(PROJECT / "main.cpp", path)
    else:
        path = folder / f"{name}.cpp"
        shutil.copy(HERE / "submissions" / f"{name}.cpp", path)
    return str(path)


def verdict_of(results):
    """A results.json's verdict: its status, or "unfinished" for a check that
    the machine could not finish (an error with its unfinished field)."""
    if results.get("status") == "error" and results.get("unfinished"):
        return "unfinished"
    return results.get("status")


def run_case(top, number, case):
    """Runs one case in its own copy of the checker; returns its lines and
    how many of them failed."""
    what, delays, expected = case[:3]
    # The delays lengthen each check by seconds on purpose: on a busy
    # machine they would take it past the usual 20 s, which these cases do
    # not try, but for the one that is about those 20 s.
    options = case[3] if len(case) > 3 else ("--deadline", "60")
    copy = top / f"checker-{number}"
    shutil.copytree(CHECKER, copy, ignore=shutil.ignore_patterns("tests", "__pycache__"))
    missing = []
    for filename, line, replacement in delays:
        text = (copy / filename).read_text()
        if line not in text:
            missing.append(f"{filename} has no line {line.strip()!r} to put it at")
        (copy / filename).write_text(text.replace(line, replacement, 1))
    if missing:
        return [f"FAIL  {what}: {'; '.join(missing)}"], 1
    sources = top / f"class-{number}"
    sources.mkdir()
    paths = [submission(name, sources) for name in expected]
    out = top / f"out-{number}"
    done = subprocess.run([str(copy / "check"), "--jobs", "2", *options,
                           "--output", str(out), "--", *paths], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=300)
    lines, failures = [], 0
    for name, verdict in expected.items():
        try:
            results = json.loads((out / name / "results.json").read_text())
        except (OSError, ValueError) as error:
            results = {"status": f"no results ({error})"}
        said = results.get("message") or ""
        # (VERDICT, the checks that must not pass): a check not made is no pass.
        verdict, never = verdict if isinstance(verdict, tuple) else (verdict, ())
        passed = [test.get("name") for test in results.get("tests") or []
                  if test.get("status") == "pass" and test.get("name") in never]
        if passed:
            failures += 1
            lines.append(f"FAIL  {what}: {name} passes {', '.join(passed)}, which it fails")
        elif verdict_of(results) == verdict:
            lines.append(f"ok    {what}: {name} is {verdict}")
        else:
            failures += 1
            lines.append(f"FAIL  {what}: {name} is {verdict_of(results)}, expected {verdict}"
                         f"{': ' + said if said else ''}")
    if done.returncode not in (0, 1):
        failures += 1
        lines.append(f"FAIL  {what}: the checker exited {done.returncode}: {done.stderr[-400:]}")
    return lines, failures


# The signals that gdb takes itself, which every thread of the judge's must
# block, by their numbers.
GDB_SIGNALS = {"SIGINT": 2, "SIGALRM": 14, "SIGCHLD": 17, "SIGWINCH": 28}


def watchdog_masks(top):
    """Each watchdog's thread of a check of the project's main.cpp writes
    the signals it blocks (/proc's SigBlk) into gdb's log: every one of
    them must block GDB_SIGNALS."""
    what = "each watchdog's thread blocks the signals that gdb waits for (SIGCHLD among them)"
    copy = top / "checker-masks"
    shutil.copytree(CHECKER, copy, ignore=shutil.ignore_patterns("tests", "__pycache__"))
    line = "    def watch(self):\n"
    text = (copy / "judge.py").read_text()
    if line not in text:
        return [f"FAIL  {what}: judge.py has no line {line.strip()!r} to put it at"], 1
    (copy / "judge.py").write_text(text.replace(line, line + (
        "        with open(f'/proc/self/task/{threading.get_native_id()}/status') as status:\n"
        "            blocked = status.read().split('SigBlk:')[1].split()[0]\n"
        "        os.write(2, f'judge: a watchdog blocks {blocked}\\n'.encode())\n"), 1))
    sources = top / "class-masks"
    sources.mkdir()
    path = submission("project", sources)
    out = top / "out-masks"
    done = subprocess.run([str(copy / "check"), "--output", str(out), "--", path],
                          capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=300)
    try:
        log = (out / "project" / "gdb.log").read_text(errors="replace")
    except OSError as error:
        log = str(error)
    masks = [int(word, 16) for word in
             (line.rsplit(" ", 1)[1] for line in log.splitlines()
              if line.startswith("judge: a watchdog blocks "))]
    open_to = sorted({name for mask in masks for name, number in GDB_SIGNALS.items()
                      if not mask >> (number - 1) & 1})
    if done.returncode == 0 and masks and not open_to:
        return [f"ok    {what}: {len(masks)} threads"], 0
    return [f"FAIL  {what}: the checker exited {done.returncode}; {len(masks)} threads; "
            f"not blocked: {', '.join(open_to) or '-'}"], 1


def main():
    for tool in ("gdb", "bwrap", "g++"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed (Debian's package {package_for(tool)})")
            return 77
    failures = 0
    with tempfile.TemporaryDirectory() as top:
        top = Path(top)
        # The cases wait more than they work: side by side.
        with concurrent.futures.ThreadPoolExecutor(len(CASES) + 1) as pool:
            masks = pool.submit(watchdog_masks, top)
            for lines, failed in pool.map(lambda item: run_case(top, *item), enumerate(CASES)):
                print("\n".join(lines), flush=True)
                failures += failed
            lines, failed = masks.result()
            print("\n".join(lines), flush=True)
            failures += failed
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
