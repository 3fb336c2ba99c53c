#!/usr/bin/env python3
"""The rules judged again from stored facts: every golden/NAME.facts.json
that the checker's table kept (run.py --refresh-golden) is judged by this
checker's rules, running nothing, and must give golden/NAME.results.json
exactly.  A change of the rules that changes a verdict or its words shows
here, row by row, in well under a second.

usage: rejudge.py [--checker FOLDER]
Exits 0 when every pair holds, 1 otherwise.
"""

import difflib
import json
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
CHECKER = HERE.parent
if '--checker' in sys.argv[1:-1]:
    CHECKER = Path(sys.argv[sys.argv.index('--checker') + 1]).resolve()
GOLDEN = HERE / 'golden'
REFRESH = 'python3 checker/tests/run.py --refresh-golden'

sys.dont_write_bytecode = True
sys.path.insert(0, str(CHECKER))
import facts as stored_facts  # noqa: E402


def table_rows():
    rows = []
    for line in (HERE / 'cases.tsv').read_text().splitlines():
        if line.strip() and not line.startswith('#'):
            rows.append(line.split('\t')[0])
    return rows


def main():
    pairs = sorted(GOLDEN.glob('*.facts.json'))
    if not pairs:
        print(f'FAIL  no golden facts in {GOLDEN}: make them with {REFRESH}')
        return 1
    rows = set(table_rows())
    wrong = []
    started = time.perf_counter()
    for path in pairs:
        name = path.name[:-len('.facts.json')]
        if name not in rows:
            wrong.append(f'{name}: a golden pair of a row that is not in cases.tsv')
            continue
        try:
            expected = json.loads(path.with_name(f'{name}.results.json').read_text())
        except (OSError, ValueError) as error:
            wrong.append(f'{name}: its results.json cannot be read ({error})')
            continue
        try:
            judged = stored_facts.rejudged(path.read_text())
        except Exception as error:   # a fault of the rules is this row's failure
            wrong.append(f'{name}: its facts could not be judged ({type(error).__name__}: {error})')
            continue
        if judged != expected:
            diff = difflib.unified_diff(
                json.dumps(expected, indent=2, ensure_ascii=False).splitlines(),
                json.dumps(judged, indent=2, ensure_ascii=False).splitlines(),
                f'golden/{name}.results.json', 'judged again', lineterm='', n=1)
            wrong.append(f'{name}: judged otherwise now\n' + '\n'.join(list(diff)[:40]))
    took = time.perf_counter() - started
    for problem in wrong:
        print(f'FAIL  {problem}')
    without = sorted(rows - {path.name[:-len('.facts.json')] for path in pairs})
    if without:
        print(f'--    {len(without)} rows have no golden pair yet: {" ".join(without)}')
    print(f'--    {len(pairs)} stored facts judged again in {took:.2f} s (not judged)')
    if wrong:
        print(f'\n{len(wrong)} of {len(pairs)} rows are judged otherwise than their stored results; '
              f'if the change is meant, refresh them with {REFRESH} and read the diff')
        return 1
    print(f'ok    every one of {len(pairs)} rows judged again from its facts gives its stored results')
    return 0


if __name__ == '__main__':
    sys.exit(main())
