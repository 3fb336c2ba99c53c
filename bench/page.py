#!/usr/bin/env python3
"""How long checker/page.py takes to write a report page, and how big it is:
the project's own run (target: at most 0.2 s and 100 kB) and a flood of
5 MB of output over a thousand steps and a 2 MB source (target: at most
0.2 s and 1 MB).  Medians of ROUNDS writes (default 20).  The figures are
printed, never judged: timings depend on the machine.

usage: bench/page.py
"""

import json
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

root = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / 'checker'))
import page  # noqa: E402  (checker/page.py, found through the line above)

rounds = int(os.environ.get('ROUNDS', '20'))
fixtures = root / 'checker' / 'tests' / 'browser' / 'fixtures'
project = json.loads((fixtures / 'project.json').read_text())
flood = json.loads((fixtures / 'hostile.json').read_text())
output = '<&>\x1b' * 1_250_000
last = flood['trace']['steps'][-1]
flood['trace']['steps'] += [dict(last, stdout=output[:i * 5_000]) for i in range(1_001)]
flood['source'] = '<' * 2_000_000

with tempfile.TemporaryDirectory() as folder:
    report = os.path.join(folder, 'report.html')
    for name, document in [('the project\'s run', project), ('a flood', flood)]:
        times = []
        for _ in range(rounds):
            started = time.perf_counter()
            page.write_report(report, document)
            times.append(time.perf_counter() - started)
        print(f'{name}: {statistics.median(times) * 1000:.1f} ms (median of {rounds}), '
              f'{os.path.getsize(report):,} bytes')
