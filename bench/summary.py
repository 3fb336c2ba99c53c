#!/usr/bin/env python3
"""What summarising a class costs as it grows: checker/check --summary on a
results folder of SMALL, then LARGE identical results (every one a copy of
the same source, the worst case for finding copies), each timed ROUNDS
times, the medians compared.  Target: LARGE = 10 x SMALL costs at most 15
times as much, in at most 500 MB of memory (the peak resident size of the
summary's process).  The figures are printed, never judged: no test runs
this, and timings depend on the machine.

usage: bench/summary.py [SMALL [LARGE]]   (default 1000 10000)
Environment: ROUNDS (default 3).
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "checker"))
import rules  # noqa: E402


def results_document(number):
    """A passing submission's results.json, as the checker writes one."""
    tests = [{"name": entry.id, "test_code": entry.description, "status": "pass"}
             for entry in rules.table(3)]
    return {"version": 2, "status": "pass", "submission": f"student-{number:05}",
            "source": {"path": f"submissions/student-{number:05}.cpp",
                       "sha256": "6f41b2048d5d58861f367b30a104475967101c7b7578214157a4a9332397839b"},
            "checked_at": "2026-12-21T12:00:00Z", "intake": [],
            "source_hash": "0123456789abcdef", "tests": tests}


def make_class(folder, count):
    for number in range(count):
        inner = os.path.join(folder, f"student-{number:05}")
        os.mkdir(inner)
        with open(os.path.join(inner, "results.json"), "w", encoding="utf-8") as file:
            json.dump(results_document(number), file, indent=2)


def summarise(folder):
    """(seconds, peak resident bytes) of one checker/check --summary FOLDER."""
    started = time.monotonic()
    process = subprocess.Popen([sys.executable, os.path.join(ROOT, "checker", "check"),
                                "--summary", folder], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    took = time.monotonic() - started
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"checker/check --summary {folder} exited with {status}")
    return took, usage.ru_maxrss * 1024


def main():
    small = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    large = int(sys.argv[2]) if len(sys.argv) > 2 else 10 * small
    rounds = int(os.environ.get("ROUNDS", "3"))
    work = tempfile.mkdtemp(prefix="bench-summary-")
    try:
        figures = {}
        for count in (small, large):
            folder = os.path.join(work, str(count))
            os.mkdir(folder)
            make_class(folder, count)
            runs = [summarise(folder) for _ in range(rounds)]
            seconds = statistics.median(took for took, _ in runs)
            memory = max(peak for _, peak in runs)
            size = os.path.getsize(os.path.join(folder, "summary.csv"))
            figures[count] = seconds
            print(f"{count} identical results: {seconds:.2f} s (median of {rounds}), "
                  f"at most {memory / 1e6:.0f} MB resident, summary.csv {size / 1e6:.2f} MB")
            shutil.rmtree(folder)
        print(f"ratio: {large} costs {figures[large] / figures[small]:.1f} times {small} "
              f"(target: at most 15 for 10 times as many, in at most 500 MB)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
