#!/usr/bin/env python3
"""The memory bound of a program's run, on the sandbox itself: a program
that pins all it can (memory-filler.cpp: files in memory, System V shared
memory, full pipes, anonymous memory, a file in /dev/shm, in as many
processes as it may fork) holds less, all its processes together, than the
bound the checker states for a run where no cgroup counts it, and nothing
at all in System V's shared memory or in /dev/shm.  The filler stops by
itself at 1 GiB beyond the bound, so that a sandbox that bounds nothing
costs that much, and no more.

usage: memory-bound.py [--checker FOLDER]   (a copy of checker/ to test instead)
Exits 0 when the bound holds, 1 otherwise, 77 (skipped) when a tool is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
CHECKER = HERE.parent
if "--checker" in sys.argv[1:-1]:
    CHECKER = Path(sys.argv[sys.argv.index("--checker") + 1]).resolve()
sys.dont_write_bytecode = True
sys.path.insert(0, str(CHECKER))
import sandbox  # noqa: E402
from packages import package_for  # noqa: E402


def main():
    for tool in ("bwrap", "g++", "prlimit") + (("setpriv",) if os.geteuid() == 0 else ()):
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed (Debian's package {package_for(tool)})")
            return 77
    problem = sandbox.sandbox_problem()
    if problem:
        print(f"skipped: {problem}")
        return 77
    sandbox.configure(emulated=False)
    bound = sandbox.step_memory("run")
    cap = (bound >> 20) + 1024
    folder = tempfile.mkdtemp(prefix="memory-bound-", dir=sandbox.scratch_parent())
    box = None
    try:
        box = sandbox.Sandbox(True, folder, str(CHECKER / "judge.py"))
        filler = Path(box.host("bin")) / "memory-filler"
        subprocess.run(["g++", "-std=c++17", "-O1", "-o", str(filler),
                        str(HERE / "memory-filler.cpp")], check=True)
        filler.chmod(0o755)
        with tempfile.TemporaryFile() as output:
            status, timed_out = box.run(
                [f"{box.inside('bin')}/memory-filler", str(cap)], stdin=subprocess.DEVNULL,
                stdout=output, stderr=subprocess.STDOUT, seconds=sandbox.RUN_SECONDS,
                file_bytes=sandbox.RUN_FILE_BYTES)
            output.seek(0)
            said = output.read(4096).decode(errors="replace").strip()
    finally:
        if box is not None:
            box.close()
        sandbox.remove_tree(folder)
    words = said.split()
    try:
        held = {words[i]: int(words[i + 1]) for i in range(0, len(words) - 1, 2)}
        processes = held.pop("processes")
    except (ValueError, KeyError):
        print(f"FAIL  the filler ran to its end: status {status}, timed out {timed_out}: {said}")
        return 1
    total = sum(held.values())
    print(f"--    the filler's {processes} processes held {total >> 20} MiB: "
          + ", ".join(f"{kind} {size >> 20} MiB" for kind, size in held.items()))
    checks = [
        (processes > 1 and held["memfd"] > 0, "the filler forked and made files in memory"),
        (total < bound, f"all of it together is less than a run's bound, {bound >> 20} MiB "
                        f"({sandbox.STEPS['run'][0]} processes × ({sandbox.STEPS['run'][1] >> 20} "
                        f"MiB + {sandbox.PROGRAM_FILES} open files × "
                        f"{sandbox.RUN_FILE_BYTES >> 20} MiB), and the files in flight"),
        (held["sysv"] == 0, "System V shared memory holds nothing"),
        (held["dev-shm"] == 0, "there is no /dev/shm to write in"),
    ]
    for ok, what in checks:
        print(("ok    " if ok else "FAIL  ") + what)
    return 0 if all(ok for ok, _ in checks) else 1


if __name__ == "__main__":
    sys.exit(main())
