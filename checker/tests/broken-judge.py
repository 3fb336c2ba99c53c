#!/usr/bin/env python3
"""Judges that break the facts protocol, each in a copy of the checker:
whatever they send, the project's main.cpp must come out "error", never a
pass.  And a judge changed in place, where Python keeps compiled forms: the
change is what runs next, and the compiled form kept is of it.  Exits 0
when every case holds, 1 otherwise, 77 (skipped) when a tool the checker
needs is missing."""

import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
CHECKER = HERE.parent
PROJECT = CHECKER.parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(CHECKER))
from packages import package_for  # noqa: E402

# What each broken judge does, as Python with say(line) and the facts of a
# right chain, FACTS, at hand.
CASES = {
    # The facts as the real judge sent them: the one case that passes, which
    # shows that the others fail by what they break.
    "the facts as recorded": "say({'facts': FACTS}); say({'done': True})",
    "no-done": "say({'facts': FACTS})",
    "no-facts": "say({'done': True})",
    "garbled": "os.write(fd, b'{not json\\n'); say({'done': True})",
    "unknown-line": "say({'facts': FACTS}); say({'id': 'levels', 'status': 'pass'}); "
                    "say({'done': True})",
    "after-done": "say({'facts': FACTS}); say({'done': True}); say({'facts': FACTS})",
    "twice": "say({'facts': FACTS}); say({'facts': FACTS}); say({'done': True})",
    "other-chain": "say({'facts': dict(FACTS, levels_asked=4)}); say({'done': True})",
    "no-run": "say({'facts': {k: v for k, v in FACTS.items() if k != 'run'}}); "
              "say({'done': True})",
    "stopped": "say({'facts': dict(FACTS, stopped='RuntimeError: x')}); say({'done': True})",
}

JUDGE = """import json, os
config = json.load(open(os.environ["JUDGE_CONFIG"]))
fd = config["facts_fd"]
FACTS = json.loads({facts!r})
# What main.cpp prints in the two runs, into the captures the driver reads.
os.write(config["capture"]["stdout"], b"The factorial of 3 == 6 (should be 6)\\n")
os.write(config["capture"]["forced"], b"The factorial of 3 == 7 (should be 6)\\n")
def say(line):
    os.write(fd, (json.dumps(line) + "\\n").encode())
{case}
"""


def main():
    for tool in ("gdb", "bwrap", "g++"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed (Debian's package {package_for(tool)})")
            return 77
    failures = 0
    with tempfile.TemporaryDirectory() as top:
        top = Path(top)
        # The facts of a right chain, as the real judge records them.
        real = top / "real"
        shutil.copytree(CHECKER, real, ignore=shutil.ignore_patterns("tests", "__pycache__"))
        done = subprocess.run([str(real / "check"), "--output", str(top / "first"),
                               str(PROJECT / "main.cpp")], capture_output=True, text=True)
        if done.returncode != 0:
            print(f"FAIL  the real judge passes main.cpp: status {done.returncode}: "
                  f"{done.stdout}{done.stderr}")
            return 1
        facts = record_facts(real, top)
        # The real judge, each of whose writes the pipe takes only in part:
        # the rest of the line must follow, and main.cpp still pass.
        short = top / "short-writes"
        shutil.copytree(real, short)
        (short / "judge.py").write_text(
            "import os\n"
            "real = os.write\n"
            "os.write = lambda fd, data: real(fd, data[:512])\n"
            f"exec(compile({(real / 'judge.py').read_text()!r}, 'judge.py', 'exec'), "
            "{'__name__': '__main__'})\n")
        run = subprocess.run([str(short / "check"), "--output", str(short / "results"),
                              str(PROJECT / "main.cpp")], capture_output=True, text=True)
        status = json.loads((short / "results" / "main" / "results.json").read_text())["status"]
        if (status, run.returncode) == ("pass", 0):
            print("ok    the real judge, its writes taken 512 bytes at a time: main.cpp passes")
        else:
            failures += 1
            print(f"FAIL  the real judge, its writes taken 512 bytes at a time: main.cpp is "
                  f"{status}, status {run.returncode}, expected pass and 0")
        for name, case in CASES.items():
            copy = top / name
            shutil.copytree(real, copy)
            (copy / "judge.py").write_text(JUDGE.format(facts=json.dumps(facts), case=case))
            run = subprocess.run([str(copy / "check"), "--output", str(copy / "results"),
                                  str(PROJECT / "main.cpp")], capture_output=True, text=True)
            status = json.loads((copy / "results" / "main" / "results.json").read_text())["status"]
            want = ("pass", 0) if name == "the facts as recorded" else ("error", 1)
            if (status, run.returncode) == want:
                print(f"ok    a judge that sends {name}: main.cpp is {status}, status {want[1]}")
            else:
                failures += 1
                print(f"FAIL  a judge that sends {name}: main.cpp is {status}, status "
                      f"{run.returncode}, expected {want[0]} and {want[1]}")
        failures += changed_in_place(real, top, facts)
    return 1 if failures else 0


def changed_in_place(real, top, facts):
    """A copy of the checker where Python writes compiled forms: its real
    judge passes main.cpp; then judge.py is rewritten as one that sends no
    facts, and main.cpp must come out "error", with the compiled judge kept
    beside it that of the new judge.py.  The number of failures."""
    kept = top / "changed-in-place"
    shutil.copytree(real, kept)
    # (Without SOURCE_DATE_EPOCH, the compiled form is checked by the
    # judge's time and size, which the header holds, not by its hash.)
    writing = {name: value for name, value in os.environ.items()
               if name not in ("PYTHONDONTWRITEBYTECODE", "PYTHONPYCACHEPREFIX",
                               "SOURCE_DATE_EPOCH")}
    judge = kept / "judge.py"
    outcomes = []
    for round, text in enumerate((None, JUDGE.format(facts=json.dumps(facts),
                                                     case=CASES["no-facts"]))):
        if text is not None:
            judge.write_text(text)
        run = subprocess.run([str(kept / "check"), "--output", str(kept / f"results-{round}"),
                              str(PROJECT / "main.cpp")], capture_output=True, text=True,
                             env=writing)
        results = kept / f"results-{round}" / "main" / "results.json"
        outcomes.append((json.loads(results.read_text())["status"], run.returncode))
    compiled = Path(importlib.util.cache_from_source(str(judge)))
    data = compiled.read_bytes() if compiled.is_file() else b""
    of_new = (data[:4] == importlib.util.MAGIC_NUMBER
              and int.from_bytes(data[12:16], "little") == judge.stat().st_size)
    if outcomes == [("pass", 0), ("error", 1)] and of_new:
        print("ok    a judge changed in place after a check: the change runs, and its "
              "compiled form is kept for the next")
        return 0
    print(f"FAIL  a judge changed in place after a check: main.cpp was {outcomes}, expected "
          f"[('pass', 0), ('error', 1)]; the compiled judge kept "
          f"{'is of the new judge.py' if of_new else 'is not of the new judge.py'}")
    return 1


def record_facts(real, top):
    """The facts the real judge sends for main.cpp, caught by a judge that
    runs it and copies the line into gdb's log, which leaves the sandbox."""
    spy = top / "spy"
    shutil.copytree(real, spy)
    (spy / "judge.py").write_text(
        "import os, sys\n"
        "real = os.write\n"
        "def keep(fd, data):\n"
        "    if data.startswith(b'{\"facts\"'):\n"
        "        sys.stdout.write('FACTS ' + data.decode())\n"
        "    return real(fd, data)\n"
        "os.write = keep\n"
        f"exec(compile({(real / 'judge.py').read_text()!r}, 'judge.py', 'exec'), "
        "{'__name__': '__main__'})\n")
    subprocess.run([str(spy / "check"), "--output", str(top / "spied"),
                    str(PROJECT / "main.cpp")], capture_output=True)
    log = (top / "spied" / "main" / "gdb.log").read_text(errors="replace")
    line = next(line for line in log.splitlines() if line.startswith("FACTS "))
    return json.loads(line[len("FACTS "):])["facts"]


if __name__ == "__main__":
    sys.exit(main())
