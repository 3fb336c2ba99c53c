#!/usr/bin/env python3
"""The checker's table (run.py) on a busy machine: with twice as many busy
processes as cores beside it, every row gets the verdict it gets on an idle
one.  The busy processes end with this test, however it ends (each dies
with it, PR_SET_PDEATHSIG).

usage: under-load.py [run.py's options]
Exits with run.py's status: 0 when the table holds, 1 otherwise, 77 (skipped)
when a tool the checker needs is missing.
"""

import ctypes
import os
import signal
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
PR_SET_PDEATHSIG = 1


def die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def main():
    cores = len(os.sched_getaffinity(0))
    busy = []
    try:
        for _ in range(2 * cores):
            busy.append(subprocess.Popen([sys.executable, "-c", "while True: pass"],
                                         stdin=subprocess.DEVNULL, preexec_fn=die_with_parent))
        print(f"--    {len(busy)} busy processes beside the table, {cores} cores", flush=True)
        return subprocess.run([sys.executable, str(HERE / "run.py"), *sys.argv[1:]],
                              check=False).returncode
    finally:
        for process in busy:
            process.kill()
        for process in busy:
            process.wait()


if __name__ == "__main__":
    sys.exit(main())
