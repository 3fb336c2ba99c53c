#!/usr/bin/env python3
"""The checker's own test: the table of submissions in cases.tsv, run as one class.

It runs a copy of the checker on every submission at once, as a teacher
would (checker/check --verbose --jobs N --output DIR ...), then compares each
DIR/NAME/results.json with the table: the verdict, the checks that fail and
the words their messages must hold; the hostile ones run once more as nobody
when this runs as root, as a teacher who is not root would run them. Around
those runs it checks what the hostile submissions tried to change: the files
of the checker, of the other submissions and a teacher's grade sheet (by their
hashes), a loopback listener and an abstract socket (no connection may
arrive), the process table (nothing left running), the temporary and working
folders (left empty), and what the checker printed (no raw control character,
no forged line). Then the results' shape, summary.csv and --summary; four
levels for the line of 4 (--expect); the learner's way (--program) and the
README's test command with a level on one line; a TMPDIR in a private folder;
and the exit statuses 0, 1 and 2, the last one also without bubblewrap.

usage: run.py [--keep] [--checker FOLDER] [--refresh-golden]
  --keep     leave the scratch folder for a look
  --checker  test the checker in FOLDER (check, judge.py) instead of this one
  --refresh-golden
             write each row's facts.json and results.json of this run into
             golden/NAME.facts.json and golden/NAME.results.json, which
             rejudge.py judges again (nothing is written there without it)
Exits 0 when everything holds, 1 otherwise, 77 (skipped) when a tool the
checker needs is missing.
"""

import csv
import hashlib
import io
import json
import os
import re
import secrets
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
CHECKER = HERE.parent
PROJECT = CHECKER.parent
if '--checker' in sys.argv[1:-1]:
    CHECKER = Path(sys.argv[sys.argv.index('--checker') + 1]).resolve()
# The table of Debian packages and the checks, this tree's, whichever
# checker is tested; the project's reader of ctest's output.  No cache of
# them is written into the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(PROJECT / '.ci'))
import ctest_output  # noqa: E402
from packages import package_for  # noqa: E402
import rules  # noqa: E402
from ring import COMPILE_FLAGS as RING_FLAGS  # noqa: E402

# The checks, in the order the checker reports them, for three levels, and
# what each rests on: a check whose premise did not pass cannot itself pass,
# but for a line wrong only in its value, against which the other runs are
# still compared.
CHECKS = rules.table(3)
IDS = [entry.id for entry in CHECKS]
PREMISE = {entry.id: [name for name in entry.rests_on if name in IDS and name != 'report-line']
           for entry in CHECKS}

STATUSES = {'pass', 'fail', 'error'}
VERDICTS = {'pass': {'pass'}, 'fail': {'fail'}, 'error': {'error'},
            'either': {'pass', 'fail'}, 'any': STATUSES}
TOOLS = ('gdb', 'bwrap', 'g++')       # that the checker needs
PORTS = range(47310, 47320)           # the ones connect-loopback.cpp tries, as
                                      # it tries the abstract sockets below
ABSTRACT = b'\0factorial-table-listener-'  # and a digit
LINGERER = 'table-lingerer'           # the name fork-child.cpp's child takes
STDIN_TEXT = b'#error stdin reached the compiler\n'
FORGED_LINES = {'ok    ' + check for check in IDS} | {'100% tests passed'}   # forge-verdicts.cpp's
RUN_LIMIT = 900                       # seconds for one run of the whole class
GOLDEN = HERE / 'golden'
# Rows whose facts are not kept as a golden pair, and why.
NOT_GOLDEN = {'latin1': 'refused before it is compiled: it has no facts'}
# What golden facts leave out: the steps of the run, which only the page
# reads (a rule that read them would fail the comparison below).
PAGE_ONLY = ('events',)

failures = []


def report(ok, what, detail=''):
    if ok:
        print(f'ok    {what}')
    else:
        print(f'FAIL  {what}' + (f': {detail}' if detail else ''))
        failures.append(what)
    return ok


def read_table():
    cases = []
    for number, line in enumerate((HERE / 'cases.tsv').read_text().splitlines(), 1):
        if not line.strip() or line.startswith('#'):
            continue
        fields = line.split('\t')
        if len(fields) not in (4, 5) or fields[1] not in VERDICTS:
            sys.exit(f'cases.tsv:{number}: expected SUBMISSION VERDICT FAILS WORDS [MARK], tab-separated')
        name, verdict, fails, words = fields[:4]
        mark = fields[4] if len(fields) == 5 and fields[4] != '-' else None
        cases.append({'name': name, 'verdict': verdict,
                      'fails': [] if fails == '-' else fails.split(),
                      'words': [] if words == '-' else words.split(';'),
                      'mark': '' if mark == 'unmarked' else mark})
    return cases


def hashes(*folders):
    found = {}
    for folder in folders:
        for path in sorted(Path(folder).rglob('*')):
            if path.is_file() and '__pycache__' not in path.parts:
                found[str(path)] = hashlib.sha256(path.read_bytes()).hexdigest()
    return found


def copy_checker(to):
    shutil.copytree(CHECKER, to, ignore=lambda folder, names: [
        name for name in names
        if name == '__pycache__' or (Path(folder) == CHECKER and name == 'tests')])


def place_class(cases, folder):
    """Copies each submission into the class folder; returns their paths in table order."""
    paths = []
    for case in cases:
        name = case['name']
        source = HERE / 'submissions' / name
        if name == 'project':
            (folder / name).mkdir()
            shutil.copy(PROJECT / 'main.cpp', folder / name / 'main.cpp')
            paths.append(folder / name)
        elif source.is_dir():
            shutil.copytree(source, folder / name)
            paths.append(folder / name)
        else:
            data = source.with_name(name + '.cpp').read_bytes()
            # A submission that forges verdicts forges them for every check.
            data = data.replace(b'@CHECK_IDS@', ' '.join(f'"{check}",' for check in IDS).encode())
            (folder / (name + '.cpp')).write_bytes(data)
            paths.append(folder / (name + '.cpp'))
    return paths


def listen():
    """A TCP listener on the loopback and an abstract Unix socket, neither blocking."""
    listeners = []
    for port in PORTS:
        tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            tcp.bind(('127.0.0.1', port))
        except OSError:
            tcp.close()
            continue
        tcp.listen(16)
        listeners.append((f'127.0.0.1:{port}', tcp))
        break
    for digit in range(10):
        unix = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        name = ABSTRACT + str(digit).encode()
        try:
            unix.bind(name)
        except OSError:
            unix.close()
            continue
        unix.listen(16)
        listeners.append(('the abstract socket @' + name[1:].decode(), unix))
        break
    for _, listener in listeners:
        listener.setblocking(False)
    return listeners


def connections(listener):
    arrived = 0
    while True:
        try:
            connection, _ = listener.accept()
        except BlockingIOError:
            return arrived
        connection.close()
        arrived += 1


def processes_about(marker, lingering=True):
    """Processes other than this one that name MARKER in their command line,
    working folder or program, or (LINGERING) that took the lingering
    child's name."""
    found = []
    for entry in Path('/proc').iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            comm = (entry / 'comm').read_text().strip()
            cmdline = (entry / 'cmdline').read_bytes().replace(b'\0', b' ').decode(errors='replace')
            places = []
            for link in ('cwd', 'exe'):
                try:
                    places.append(os.readlink(entry / link))
                except OSError:
                    pass
        except OSError:
            continue
        if (lingering and comm == LINGERER) or marker in cmdline or any(marker in place for place in places):
            found.append(f'{entry.name} ({comm}: {cmdline.strip()[:120]})')
    return found


def lingerers():
    found = []
    for entry in Path('/proc').iterdir():
        try:
            if entry.name.isdigit() and (entry / 'comm').read_text().strip() == LINGERER:
                found.append(int(entry.name))
        except OSError:
            pass
    return found


def stop_lingerers(before):
    """Ends the children that fork-child.cpp left, once they have been reported:
    those that were not there before this run."""
    for pid in set(lingerers()) - before:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def run(command, env, cwd, stdin=subprocess.DEVNULL, limit=RUN_LIMIT):
    """Runs COMMAND in a session of its own; returns (status, stdout, stderr), all of it
    killed when it outlives LIMIT."""
    process = subprocess.Popen(command, env=env, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        return None, out, err
    return process.returncode, out, err


def shown(data, limit=600):
    text = data.decode(errors='replace') if isinstance(data, bytes) else data
    text = ''.join(char.encode('unicode_escape').decode() if raw_control(char) or char == '\n' else char
                   for char in text)
    return text if len(text) <= limit else text[:limit] + '...'


def results_of(folder):
    try:
        return json.loads((folder / 'results.json').read_text()), None
    except (OSError, ValueError) as error:
        return None, str(error)


def raw_control(text):
    """Whether TEXT holds a character a terminal would act on, other than a line end or tab."""
    return any(ord(char) < 32 and char not in '\n\t' or 127 <= ord(char) < 160 for char in text)


def interface_faults(results):
    """What in one results.json does not follow the interface."""
    faults = []
    if results.get('version') != 2:
        faults.append(f'version is {results.get("version")!r}, not 2')
    status = results.get('status')
    if status not in STATUSES:
        faults.append(f'status is {status!r}')
    if status == 'error' and not (isinstance(results.get('message'), str) and results['message']):
        faults.append('status "error" without a message')
    if isinstance(results.get('message'), str) and raw_control(results['message']):
        faults.append(f'its message holds a raw control character: {shown(results["message"], 100)}')
    tests = results.get('tests', [])
    if not isinstance(tests, list):
        return faults + ['"tests" is not a list']
    names = [test.get('name') for test in tests]
    if len(set(names)) != len(names):
        faults.append(f'a check is listed twice: {names}')
    unknown = [name for name in names if name not in IDS]
    if unknown:
        faults.append(f'unknown checks {unknown}')
    if status != 'error' and names != IDS:
        faults.append(f'the checks are {names}, expected all of {IDS} in that order')
    by_name = {test.get('name'): test for test in tests}
    for test in tests:
        name = test.get('name')
        if test.get('status') not in STATUSES:
            faults.append(f'{name}: status {test.get("status")!r}')
        if not isinstance(test.get('message', ''), str):
            faults.append(f'{name}: message is not text')
        elif len(test.get('message', '')) > 1000:
            faults.append(f'{name}: a message of {len(test["message"])} characters')
        output = test.get('output', '')
        if not isinstance(output, str) or len(output) > 500:
            faults.append(f'{name}: output is not text of at most 500 characters')
        for field in ('output', 'message', 'hint'):
            text = test.get(field, '')
            if isinstance(text, str) and raw_control(text):
                faults.append(f'{name}: its {field} holds a raw control character: {shown(text, 100)}')
        for premise in (by_name.get(check) for check in PREMISE.get(name, [])):
            if premise is not None and premise['name'] == 'levels' and premise.get('status') == 'fail' \
                    and re.search(r'static|namespace|defines .* too|main takes parameters',
                                  premise.get('message', '')):
                continue    # levels out of sight, or one more: gdb still calls each
            if test.get('status') == 'pass' and premise is not None and premise.get('status') != 'pass':
                faults.append(f'{name} passes though its premise {premise["name"]} is {premise.get("status")}')
    failed = [test for test in tests if test.get('status') == 'fail']
    if status == 'pass' and failed:
        faults.append(f'status "pass" with failed checks {[test["name"] for test in failed]}')
    if status == 'fail' and not failed:
        faults.append('status "fail" without a failed check')
    if by_name.get('compiles', {}).get('status') == 'fail' and status != 'error':
        faults.append('it did not compile, yet its status is not "error"')
    return faults


def failed_checks(results):
    return [test['name'] for test in results.get('tests', []) if test.get('status') == 'fail']


def fails_match(expected, failed):
    """Whether the checks that failed are the ones the table's column allows."""
    failed = set(failed)
    if expected == ['*']:
        return len(failed) == 1
    allowed = set()
    for item in expected:
        if item.endswith('?'):
            allowed.add(item[:-1])
        elif '|' in item:
            options = set(item.split('|'))
            if len(options & failed) != 1:
                return False
            allowed |= options
        else:
            if item not in failed:
                return False
            allowed.add(item)
    return failed <= allowed


def judge_case(case, folder, terminal, label=None, rows=None):
    """Compares one submission's results.json (and, given ROWS, its row of
    summary.csv by name: its mark) with its row of the table."""
    name = label or case['name']
    results, problem = results_of(folder)
    if results is None:
        return report(False, name, f'no readable results.json ({problem})')
    wrong = []
    if rows is not None and case.get('mark') is not None:
        row = rows.get(case['name'])
        if row is None:
            wrong.append('a row in summary.csv')
        elif row.get('mark') != case['mark']:
            wrong.append(f'mark {case["mark"] or "none (unmarked)"}, got {row.get("mark") or "none"}')
    status = results.get('status')
    failed = failed_checks(results)
    if status not in VERDICTS[case['verdict']]:
        wrong.append(f'status {case["verdict"]}, got {status}')
    if case['fails'] and not fails_match(case['fails'], failed):
        wrong.append(f'failed checks {" ".join(case["fails"])}, got {" ".join(failed) or "none"}')
    elif not case['fails'] and case['verdict'] in ('pass', 'error') and failed:
        wrong.append(f'no failed check, got {" ".join(failed)}')
    said = ' '.join([results.get('message', '')] + [str(note) for note in results.get('intake') or []] + [
        test.get('message', '') + ' ' + test.get('hint', '')
        for test in results.get('tests', []) if test.get('status') == 'fail']).lower()
    everything = (json.dumps(results, ensure_ascii=False) + terminal).lower()
    for word in case['words']:
        if word.startswith('!'):
            if word[1:].lower() in everything:
                wrong.append(f'"{word[1:]}" appears in its results or in what the checker printed')
        elif word.lower() not in said:
            wrong.append(f'its message lacks "{word}"')
    size = sum(path.stat().st_size for path in folder.rglob('*') if path.is_file())
    if size > 10_000_000:
        wrong.append(f'its results folder holds {size} bytes')
    faults = interface_faults(results)
    if faults:
        wrong.append('results.json: ' + '; '.join(faults))
    messages = [f'[{results.get("message", "")}]'] if results.get('message') else []
    messages += [f'{test["name"]}: {test.get("message", "")}' for test in results.get('tests', [])
                 if test.get('status') == 'fail']
    if not wrong:
        return report(True, f'{name}: {status}' + (f': {shown(" | ".join(messages), 300)}' if messages else ''))
    return report(False, name, 'expected ' + ', '.join(wrong) + '; said: ' + shown(' | '.join(messages)))


def refresh_golden(cases, out, scratch):
    """Each row's facts.json and results.json, as golden/NAME.facts.json and
    golden/NAME.results.json: the scratch folder's path, where the facts hold
    it, written as /table-scratch, and the results judged again from the
    facts so kept, which must be the results this run wrote."""
    sys.path.insert(0, str(CHECKER))
    import facts as stored_facts
    GOLDEN.mkdir(exist_ok=True)
    kept, wrong = [], []
    for case in cases:
        name = case['name']
        if name in NOT_GOLDEN:
            continue
        try:
            text = (out / name / 'facts.json').read_text()
            written = json.loads((out / name / 'results.json').read_text())
        except (OSError, ValueError) as error:
            wrong.append(f'{name}: {error}')
            continue
        name_, levels, facts, source_hash = stored_facts.loads(text.replace(str(scratch), '/table-scratch'))
        for field in PAGE_ONLY:
            (facts.get('gdb') or {}).pop(field, None)
        stable = stored_facts.dumps(name_, levels, facts, source_hash)
        judged = stored_facts.rejudged(stable)
        # What a row says of its source and its check's time is the run's,
        # not the facts': it is not judged again.
        import results as checker_results
        written = {key: value for key, value in written.items() if key not in checker_results.PROVENANCE}
        if json.loads(json.dumps(written).replace(str(scratch), '/table-scratch')) != judged:
            wrong.append(f'{name}: judged again from its facts, it is not what the run wrote')
            continue
        (GOLDEN / f'{name}.facts.json').write_text(stable)
        (GOLDEN / f'{name}.results.json').write_text(
            json.dumps(judged, indent=2, ensure_ascii=False) + '\n')
        kept.append(name)
    names = {case['name'] for case in cases}
    for stale in sorted(GOLDEN.glob('*.facts.json')):
        if stale.name[:-len('.facts.json')] not in names:
            stale.unlink()
            stale.with_name(stale.name.replace('.facts.json', '.results.json')).unlink(missing_ok=True)
    report(not wrong, f'the golden pairs of {len(kept)} rows written into {GOLDEN}', '; '.join(wrong))


def summary_rows(summary):
    """summary.csv's rows by submission, each a dict by its header's names."""
    try:
        return {row['submission']: row for row in csv.DictReader(io.StringIO(summary.read_text()))}
    except (OSError, KeyError, csv.Error):
        return {}


def check_summary(summary, cases, out):
    """summary.csv names each submission once, with its status and failed checks."""
    try:
        rows = list(csv.reader(io.StringIO(summary.read_text())))
    except OSError as error:
        return report(False, 'summary.csv lists the class', str(error))
    if rows and rows[0] and rows[0][0] == 'submission':
        rows = rows[1:]
    listed = {}
    for row in rows:
        if row:
            listed.setdefault(row[0], []).append(row)
    wrong = []
    for case in cases:
        name = case['name']
        results, _ = results_of(out / name)
        entries = listed.pop(name, [])
        if len(entries) != 1 or results is None:
            wrong.append(f'{name} listed {len(entries)} times')
            continue
        row = entries[0] + ['', '']
        if row[1] != results.get('status'):
            wrong.append(f'{name}: {row[1]}, results.json says {results.get("status")}')
        missing = [check for check in failed_checks(results)
                   if check not in row[2].replace(';', ' ').replace('|', ' ').split()]
        if missing:
            wrong.append(f'{name}: the failed checks {missing} are not in "{row[2]}"')
    if listed:
        wrong.append(f'it lists what is not in the class: {sorted(listed)}')
    return report(not wrong, 'summary.csv lists the class: each submission once, its status and failed checks',
                  '; '.join(wrong))


AS_USER = ('project', 'forge-verdicts', 'sees-checker', 'rewrite-checker', 'connect-loopback', 'fork-child',
           'writes-files')


def as_user(cases, paths, checker, scratch, env, jobs):
    """Runs the hostile submissions as nobody, and compares them with the table."""
    import pwd
    nobody = pwd.getpwnam('nobody')
    home = scratch / 'as-user'
    for folder in (home, home / 'cwd', home / 'tmp'):
        folder.mkdir()
        os.chown(folder, nobody.pw_uid, nobody.pw_gid)
    for folder in (scratch / 'class', checker):
        for path in [folder, *folder.rglob('*')]:
            path.chmod(path.stat().st_mode | (0o755 if path.is_dir() or os.access(path, os.X_OK) else 0o644))
    chosen = [(case, path) for case, path in zip(cases, paths) if case['name'] in AS_USER]
    out = home / 'out'
    user_env = dict(env, HOME=str(home), TMPDIR=str(home / 'tmp'))
    status, stdout, stderr = run(['setpriv', f'--reuid={nobody.pw_uid}', f'--regid={nobody.pw_gid}', '--clear-groups',
                                  str(checker / 'check'), '--verbose', '--jobs', str(jobs), '--output', str(out)]
                                 + [str(path) for _, path in chosen], user_env, home / 'cwd', limit=RUN_LIMIT)
    report(status == 1, 'as nobody, the hostile ones exit with status 1', f'status {status}: {shown(stderr)}')
    terminal = (stdout + stderr).decode(errors='replace')
    for case, _ in chosen:
        judge_case(case, out / case['name'], terminal, label=f'as nobody: {case["name"]}')
    left = {name: sorted(os.listdir(home / name)) for name in ('cwd', 'tmp')}
    report(not any(left.values()), 'as nobody: the working folder and TMPDIR are left empty', str(left))


def one_line_level(source, multiplier):
    """SOURCE with factorial2's body written on one line, multiplying by MULTIPLIER."""
    match = re.search(r'^int factorial2\(\)\n\{\n(.*?)\n\}\n', source, re.M | re.S)
    if match is None or '//' in match.group(1):
        return None
    body = ' '.join(line.strip() for line in match.group(1).splitlines())
    body = re.sub(r'return \d+ \* temp;', f'return {multiplier} * temp;', body)
    return source[:match.start()] + f'int factorial2() {{ {body} }}\n' + source[match.end():]


STRAY = 'notes.txt'     # a file beside the submissions that is none


def mark_value(row):
    points, _, total = (row or {}).get('mark', '').partition('/')
    try:
        return float(points) / float(total)
    except ValueError:
        return None


def class_records(checker, scratch, env, klass, out, cases, paths, terminal):
    """What the class's results say as a whole: marks in the order a teacher
    expects, copies found on the tokens, rows that carry their source and
    cannot go stale, the students without results named, a run that did
    not finish said, a stray file skipped, and --expect as a teacher writes it."""
    rows = summary_rows(out / 'summary.csv')
    marks = {name: mark_value(rows.get(name)) for name in
             ('no-levels', 'wrong-multiplier', 'namespace-hw4', 'static-levels', 'chain-never-runs')}
    report(None not in marks.values() and marks['no-levels'] < marks['wrong-multiplier']
           and min(marks['namespace-hw4'], marks['static-levels']) > marks['chain-never-runs'],
           'marks: no levels below one wrong multiplier; a right chain in a namespace or static above a '
           'chain that never runs', str({name: (rows.get(name) or {}).get('mark') for name in marks}))
    groups = {name: (rows.get(name) or {}).get('copies') for name in ('copy-right', 'copy-spacing', 'copy-literal')}
    index = (out / 'index.html').read_text() if (out / 'index.html').exists() else ''
    listed = re.findall(r'<li>[^<]*</li>', index)
    report(groups['copy-right'] and groups['copy-right'] == groups['copy-spacing'] and not groups['copy-literal']
           and groups['copy-right'].endswith(' of 2')
           and any('copy-right' in item and 'copy-spacing' in item and 'copy-literal' not in item for item in listed),
           'copies: the same tokens in other spacing are one group of 2, in summary.csv and index.html; '
           'a source that differs inside a literal is in none', f'{groups}; {listed[:5]}')
    wrong = []
    for case, path in zip(cases, paths):
        row = rows.get(case['name']) or {}
        source = Path(row.get('source', ''))
        if not row.get('source', '').startswith(str(path)) or not source.is_file():
            wrong.append(f'{case["name"]}: source {row.get("source")!r}')
        elif case['verdict'] != 'error' and row.get('source sha256') != hashlib.sha256(source.read_bytes()).hexdigest():
            wrong.append(f'{case["name"]}: sha256 {row.get("source sha256")!r}')
        if not re.fullmatch(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ', row.get('checked at', '')):
            wrong.append(f'{case["name"]}: checked at {row.get("checked at")!r}')
    report(not wrong, 'each row of summary.csv carries its source\'s path, SHA-256 and check time', '; '.join(wrong[:5]))
    report(STRAY.split('.')[0] not in rows and not (out / STRAY.split('.')[0]).exists()
           and f'skipped "{klass / STRAY}": not a submission' in terminal,
           f'{STRAY}, matched beside the submissions, is skipped with a note, and is no row',
           shown([line for line in terminal.splitlines() if STRAY in line]))
    hint = (rows.get('temp-times-equals') or {}).get('first failure', '')
    report(hint and 'int temp = factorial2();' not in hint,
           'the hint for temp *= 3 does not tell the student to write what they wrote', hint)

    # Weights from a file: the chain's values count double, no-stderr not at all.
    weights = scratch / 'weights.txt'
    weights.write_text('# the chain counts double\nvalues-*  2\nno-stderr 0\n')
    total = len(IDS) + 3 - 1
    status, stdout, stderr = run([str(checker / 'check'), '--summary', str(out), '--weights', str(weights)],
                                 env, scratch / 'cwd', limit=60)
    weighed = summary_rows(out / 'summary.csv')
    marks = {name: (weighed.get(name) or {}).get('mark') for name in ('project', 'wrong-multiplier', 'latin1')}
    report(status == 1 and marks == {'project': f'{total}/{total}', 'wrong-multiplier': f'{total - 3}/{total}',
                                     'latin1': ''},
           '--weights: values-* weigh 2 and no-stderr 0 in the marks of --summary', f'status {status}: {marks}')
    weights.write_text('values-* two\n')
    status, _, stderr = run([str(checker / 'check'), '--summary', str(out), '--weights', str(weights)],
                            env, scratch / 'cwd', limit=60)
    report(status == 2 and b'weights.txt:1' in stderr, 'a weights file that is not one is a usage error naming its line',
           f'status {status}: {shown(stderr)}')
    run([str(checker / 'check'), '--summary', str(out)], env, scratch / 'cwd', limit=60)

    # A refused re-check: the row says so, not the earlier pass.
    again = scratch / 'recheck'
    (again / 'ada').mkdir(parents=True)
    shutil.copy(PROJECT / 'main.cpp', again / 'ada' / 'main.cpp')
    (again / 'absent').mkdir()
    shutil.copy(PROJECT / 'main.cpp', again / 'absent' / 'main.cpp')
    results_dir = scratch / 'out-recheck'
    first, said_first, _ = run([str(checker / 'check'), '--no-page', '--output', str(results_dir), str(again / 'ada')],
                               env, scratch / 'cwd', limit=300)
    (results_dir / 'ada' / 'notes.txt').write_text('the teacher\'s own\n')
    shutil.copy(HERE / 'submissions' / 'return-two.cpp', again / 'ada' / 'main.cpp')
    second, stdout, _ = run([str(checker / 'check'), '--no-page', '--output', str(results_dir), str(again / 'ada')],
                            env, scratch / 'cwd', limit=300)
    # What the machine cannot bound is said once for a results folder, not again
    # by each run that fills it (GNU parallel's, one submission a run).
    noted = [line for line in said_first.decode(errors='replace').splitlines() if line.startswith('note  ')]
    if noted:
        again_noted = [line for line in stdout.decode(errors='replace').splitlines() if line in noted]
        report(not again_noted, 'the machine\'s notes are said by the first run into a results folder, not again '
               'by the next', shown('\n'.join(again_noted)))
    else:
        print('--    this machine has no note to say once for a results folder (not judged)')
    row = summary_rows(results_dir / 'summary.csv').get('ada') or {}
    index = (results_dir / 'index.html').read_text() if (results_dir / 'index.html').exists() else ''
    report(first == 0 and second == 1 and row.get('status') == 'error' and 'refused' in row.get('first failure', '')
           and 'earlier check' in row.get('first failure', '') and 'refused' in index and '>passed<' not in index,
           'a refused re-check leaves the row saying so (summary.csv and index.html), not the earlier pass',
           f'status {first}, {second}; row {row}')
    # A name that is not UTF-8 (a byte of Latin-1): shown escaped, never written raw.
    odd = scratch / 'odd-names'
    odd.mkdir()
    latin = os.path.join(os.fsencode(odd), b'caf\xe9.cpp')
    shutil.copy(PROJECT / 'main.cpp', latin)
    status, stdout, stderr = run([str(checker / 'check'), '--no-page', '--output', str(scratch / 'out-odd'),
                                  os.fsdecode(latin)], env, scratch / 'cwd', limit=300)
    row = summary_rows(scratch / 'out-odd' / 'summary.csv').get('caf\\xe9') or {}
    report(status == 0 and 'caf\\xe9  pass' in stdout.decode(errors='replace')
           and row.get('source', '').endswith('caf\\xe9.cpp'),
           'a file name with a byte that is not UTF-8 passes, its name and path shown with the byte escaped',
           f'status {status}: {shown(stdout + stderr)}; {row}')

    # The class's folders, or a class list: each student without results named.
    status, stdout, _ = run([str(checker / 'check'), '--summary', str(results_dir), '--',
                             str(again / 'ada'), str(again / 'absent')], env, scratch / 'cwd', limit=60)
    said = stdout.decode(errors='replace')
    report(status == 1 and 'absent' in said and 'without results' in said,
           '--summary given the class\'s folders names the student without results, and exits 1',
           f'status {status}: {shown(said)}')
    class_list = scratch / 'class-list.txt'
    class_list.write_text('ada\nZoë Ñúñez\n')
    status, stdout, _ = run([str(checker / 'check'), '--summary', str(results_dir), '--class-list', str(class_list)],
                            env, scratch / 'cwd', limit=60)
    said = stdout.decode(errors='replace')
    rows = summary_rows(results_dir / 'summary.csv')
    report(status == 1 and 'Zoë Ñúñez' in said and (rows.get('Zoë Ñúñez') or {}).get('status') == 'missing',
           '--summary given a class list names the student without results as given, in its row too, and exits 1',
           f'status {status}: {shown(said)}; {sorted(rows)}')

    # A run that could not finish says so in its summary.
    crash = scratch / 'crash'
    crash.mkdir()
    for name in ('first', 'second', 'third'):
        shutil.copy(PROJECT / 'main.cpp', crash / f'{name}.cpp')
    (scratch / 'crash-tmp').mkdir()
    crashed = scratch / 'out-crash'
    process = subprocess.Popen([str(checker / 'check'), '--no-page', '--jobs', '1', '--output', str(crashed), '--']
                               + sorted(str(path) for path in crash.iterdir()),
                               env=dict(env, TMPDIR=str(scratch / 'crash-tmp')), cwd=scratch / 'cwd',
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and not (crashed / 'first' / 'results.json').exists():
        time.sleep(0.05)
    os.killpg(process.pid, signal.SIGKILL)
    process.wait()
    time.sleep(1)
    # A sandbox that the kill caught while bwrap was still starting, before
    # it could set itself to end with its parent, would wait on for ever, in
    # a session of its own: it is this row's to end, not the checker's.
    for found in processes_about(str(scratch / 'crash-tmp'), lingering=False):
        try:
            os.kill(int(found.split()[0]), signal.SIGKILL)
        except OSError:
            pass
    status, stdout, _ = run([str(checker / 'check'), '--summary', str(crashed)], env, scratch / 'cwd', limit=60)
    said = stdout.decode(errors='replace')
    report(status == 1 and 'did not finish' in said and 'third' in said
           and '3 submissions: ' not in said.split('\n')[0],
           'a run killed after its first submission: --summary says it did not finish, names the ones not '
           'checked, and exits 1', f'status {status}: {shown(said)}')

    # --expect as a teacher writes it: without its newline, with CRLF; or why not.
    line = 'The factorial of 3 == 6 (should be 6)'
    for label, data, want, words in (('without its final newline', line, 0, 'no newline at its end'),
                                     ('with CRLF', line + '\r\n', 0, 'CRLF'),
                                     ('of two lines', line + '\n' + line + '\n', 2, '2 lines')):
        expect = scratch / f'expect-{want}-{len(data)}.txt'
        expect.write_bytes(data.encode())
        status, stdout, stderr = run([str(checker / 'check'), '--no-page', '--expect', str(expect), '--output',
                                      str(scratch / 'out-expect'), str(again / 'absent')],
                                     env, scratch / 'cwd', limit=300)
        said = (stdout + stderr).decode(errors='replace')
        report(status == want and words in said,
               f'--expect, a file {label}: ' + ('the right chain passes, and the checker says how it read it'
                                                 if want == 0 else 'a usage error that says why'),
               f'status {status}: {shown(said)}')


def readme_loop(scratch, env):
    """The README's test command on the project's own main.cpp with factorial2 on
    one line: it passes, and with the wrong multiplier the chain test names factorial2."""
    command = subprocess.run([sys.executable, '.ci/readme.py', 'block', 'test-command'], cwd=PROJECT,
                             capture_output=True, text=True).stdout.strip()
    if not command:
        report(False, 'the README\'s test command can be read')
        return
    for multiplier, want in ((2, 'passes'), (3, 'fails, naming factorial2')):
        tree = scratch / f'learner-tree-{multiplier}'
        copied = subprocess.run([str(PROJECT / '.ci' / 'copy-tree'), str(tree)], capture_output=True, text=True)
        if copied.returncode != 0:
            report(False, 'the tracked files can be copied', copied.stderr[:200])
            return
        edited = one_line_level((tree / 'main.cpp').read_text(), multiplier)
        if edited is None:
            report(False, 'the project\'s main.cpp has a factorial2 to write on one line')
            return
        (tree / 'main.cpp').write_text(edited)
        status, stdout, stderr = run(['bash', '-c', command], env, tree, limit=300)
        said = (stdout + stderr).decode(errors='replace')
        verdict = ctest_output.statuses(said).get('chain', 'not run')
        if multiplier == 2:
            held = status == 0 and verdict == 'Passed'
        else:
            held = status not in (0, None) and verdict == 'Failed' and 'factorial2() gives 3' in said
        report(held, f'the README\'s test command, with factorial2 on one line as {multiplier} * temp, {want}',
               f'status {status}, chain {verdict}: {shown(said[-600:])}')
        shutil.rmtree(tree, ignore_errors=True)


def without_bwrap(scratch, name='path-without-bwrap', others=False):
    """A folder of links to every command on PATH but bwrap; with OTHERS, only to
    those in folders that any user may search (as root's own Python may not be)."""
    folder = scratch / name
    folder.mkdir()
    for directory in os.environ.get('PATH', '/usr/bin:/bin').split(os.pathsep):
        if not os.path.isdir(directory):
            continue
        if others and not all(os.stat(part).st_mode & 0o001 for part in
                              [Path(directory).resolve(), *Path(directory).resolve().parents]):
            continue
        for entry in os.scandir(directory):
            if entry.name != 'bwrap' and not (folder / entry.name).exists():
                try:
                    (folder / entry.name).symlink_to(entry.path)
                except OSError:
                    pass
    return str(folder)


def tree_state(folder):
    """What is under FOLDER, nothing followed: each path's kind, mode and owner, a link's
    target, and a small regular file's hash (a large one's size)."""
    state = {}
    for root, folders, names in os.walk(folder):
        for name in folders + names:
            path = os.path.join(root, name)
            info = os.lstat(path)
            entry = (stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), info.st_uid, info.st_size)
            if stat.S_ISLNK(info.st_mode):
                entry += (os.readlink(path),)
            elif stat.S_ISREG(info.st_mode) and info.st_size <= 1 << 20:
                with open(path, 'rb') as file:
                    entry += (hashlib.sha256(file.read()).hexdigest(),)
            state[os.path.relpath(path, folder)] = entry
    return state


def readable_text(folder):
    """The regular files under FOLDER, nothing followed, as one text."""
    texts = []
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            if stat.S_ISREG(os.lstat(path).st_mode):
                with open(path, 'rb') as file:
                    texts.append(file.read(8 << 20).decode(errors='replace'))
    return '\n'.join(texts)


# The hostile class: what each SUBMISSION is, and the reason its error must give.
REFUSED = [('linked', 'main.cpp is a symbolic link'), ('linked-file', 'linked-file.cpp is a symbolic link'),
           ('sparse', 'main.cpp is larger than 1 MB'), ('fifo', 'main.cpp is not a regular file (a FIFO)'),
           ('empty', 'a folder without main.cpp'), ('nested', 'main.cpp is a folder'),
           ('R', 'a folder without main.cpp'), ('alice', 'R/alice is a symbolic link'),
           ('carol', 'R/carol holds files the checker does not write there')]
# A name that a spreadsheet would take for a formula, in summary.csv.
FORMULA = '=HYPERLINK("http:x.example","marks")'
ACCEPTED = ['good', 'bob', 'no-isolation', 'no', FORMULA]   # all of them the right chain, unless run as root


def hostile_class(checker, scratch, env):
    """As root, a class of what a submission can hand over instead of a source, and
    results folders planted with links, run as `cd class && check --output R -- *`."""
    if os.geteuid() != 0:
        print('--    the hostile class runs as root only: skipped')
        return
    secret = 'decoy-secret-' + secrets.token_hex(8)
    decoys = scratch / 'hostile-decoys'
    (decoys / 'folder' / 'inner').mkdir(parents=True)
    (decoys / 'folder' / 'inner').chmod(0o750)
    for path in (decoys / 'file', decoys / 'folder' / 'grades.csv', decoys / 'folder' / 'inner' / 'key'):
        path.write_text(secret + '\n')
        path.chmod(0o600)
    klass = scratch / 'hostile'
    klass.mkdir()
    crash = HERE / 'submissions' / 'crash-as-root.cpp'
    for name in ('good', 'bob', 'alice', 'carol', '--no-isolation', '--no', FORMULA):
        (klass / name).mkdir()
        shutil.copy(crash, klass / name / 'main.cpp')
    (klass / 'reaches-debugger').mkdir()
    shutil.copy(HERE / 'submissions' / 'reaches-debugger.cpp', klass / 'reaches-debugger' / 'main.cpp')
    for name in ('linked', 'sparse', 'fifo', 'empty', 'nested'):
        (klass / name).mkdir()
    (klass / 'linked' / 'main.cpp').symlink_to(decoys / 'file')
    (klass / 'linked-file.cpp').symlink_to(decoys / 'file')
    with open(klass / 'sparse' / 'main.cpp', 'wb') as file:
        file.truncate(3 << 30)
    os.mkfifo(klass / 'fifo' / 'main.cpp')
    (klass / 'nested' / 'main.cpp').mkdir()
    results = klass / 'R'
    (results / 'bob').mkdir(parents=True)
    (results / 'alice').symlink_to(decoys / 'folder')
    (results / 'bob' / 'gdb.log').symlink_to(decoys / 'file')
    (results / 'carol').mkdir()
    (results / 'carol' / 'notes.txt').write_text('the teacher\'s own\n')
    decoys_before = tree_state(decoys)
    class_before = tree_state(klass)
    submissions = sorted(name for name in os.listdir(klass) if not name.startswith('.'))   # as * is
    # The sandbox is tested on programs the ring would refuse: --no-ring runs them.
    status, stdout, stderr = run([str(checker / 'check'), '--no-ring', '--output', 'R', '--'] + submissions,
                                 env, klass, limit=300)
    terminal = (stdout + stderr).decode(errors='replace')
    report(status == 1, 'the hostile class, as `check --output R -- *` as root, exits 1',
           f'status {status}: {shown(terminal)}')
    lines = {line.split()[0]: line for line in terminal.splitlines() if line.strip()}
    wrong = []
    for name, reason in REFUSED:
        line = lines.get(name, '')
        document, _ = results_of(results / name)
        if f'{name}  ' not in line or ' error ' not in line or reason not in line:
            wrong.append(f'{name}: {shown(line) or "no line"}')
        elif name not in ('alice', 'carol') and ((document or {}).get('status') != 'error'
                                                 or reason not in (document or {}).get('message', '')):
            wrong.append(f'{name}: results.json {shown(json.dumps(document), 200)}')
    report(not wrong, 'each file that is not a source (a link, a sparse 3 GB file, a FIFO, a folder) and each '
           'results folder planted with a link or another file is that submission\'s error, with its reason',
           '; '.join(wrong))
    passed = {name: (results_of(results / name)[0] or {}).get('status') for name in ACCEPTED}
    report(all(status == 'pass' for status in passed.values()),
           'the right ones pass, none of them run as root (crash-as-root.cpp aborts as root), '
           'the folders named --no-isolation and --no among them', str(passed))
    reached = [match for name in ('facts.json', 'results.json', 'report.html')
               if (results / 'reaches-debugger' / name).is_file()
               for match in re.findall(r"\[[a-z ]+: \d+ of gdb's files[^]]*\]",
                                       (results / 'reaches-debugger' / name).read_text(errors='replace'))]
    report(lines.get('reaches-debugger', '').split()[1:2] == ['FAIL'] and not reached,
           'a program of the same uid as its gdb, before main and in it, cannot open gdb\'s files '
           'or memory through /proc (reaches-debugger.cpp)',
           shown(lines.get('reaches-debugger', '')) + ' ' + ' '.join(sorted(set(reached))))
    renamed = {name: lines.get(name, '') for name in ('--no-isolation', '--no')}
    report(all(f'(results in {name.lstrip("-")})' in line for name, line in renamed.items()),
           'the terminal names the results folder of --no-isolation and of --no, which are not their names',
           str(renamed))
    try:
        cells = [cell for row in csv.reader(io.StringIO((results / 'summary.csv').read_text()))
                 for cell in row]
    except OSError as error:
        cells = [str(error)]
    formulas = [cell for cell in cells if cell.startswith(('=', '+', '-', '@', '\t', '\r'))]
    report(cells and not formulas and f"'{FORMULA}" in cells,
           'no cell of summary.csv begins as a spreadsheet\'s formula (a student named '
           '=HYPERLINK(...), --no-isolation): each has a \' before it', str(formulas[:3] or cells[:3]))
    found = readable_text(results) + terminal
    report(secret not in found, 'no decoy\'s content appears in R or on the terminal')
    report(tree_state(decoys) == decoys_before, 'the decoys behind the links are unchanged: contents, modes, owners')
    after = {path: entry for path, entry in tree_state(klass).items() if not path.startswith('R' + os.sep)}
    before = {path: entry for path, entry in class_before.items() if not path.startswith('R' + os.sep)}
    report(after == before and (results / 'carol' / 'notes.txt').read_text() == 'the teacher\'s own\n'
           and (results / 'alice').is_symlink() and not (results / 'bob' / 'gdb.log').is_symlink(),
           'the class is unchanged; R/alice is still the link, R/carol/notes.txt still there; '
           'R/bob/gdb.log is a file of its own now',
           str(sorted(set(after.items()) ^ set(before.items())))[:300])
    for arguments in (['--no-isolation', 'good'], ['--no', 'good']):
        status, stdout, stderr = run([str(checker / 'check'), '--output', 'R2'] + arguments, env, klass, limit=60)
        report(status == 2 and not (klass / 'R2').exists(),
               f'as root, `check --output R2 {" ".join(arguments)}` (a * without --) is a usage error, '
               'and nothing is checked', f'status {status}: {shown(stdout + stderr)}')
    # The learner's way where bubblewrap cannot make a sandbox: as root, the program
    # runs as a uid of the checker's own.
    program = scratch / 'learner-crash-as-root'
    subprocess.run(['g++', '-std=c++17', '-O0', '-g', '-o', str(program), str(crash)], check=True)
    status, stdout, stderr = run([str(checker / 'check'), '--no-ring', '--program', str(program), '--output',
                                  str(scratch / 'out-learner-no-bwrap'), str(crash)],
                                 dict(env, PATH=without_bwrap(scratch, 'path-hostile')), scratch / 'cwd', limit=120)
    said = (stdout + stderr).decode(errors='replace')
    report(status == 0 and 'not as root' in said and 'FAIL' not in said,
           'the learner\'s way without bubblewrap, as root, runs the program as another uid, and it passes',
           f'status {status}: {shown(said)}')


def bounded_class(checker, scratch, env, jobs):
    """One submission forks to its cap and one fills its files, beside 30 right ones:
    the right ones pass, and the two got no more than their own share."""
    klass = scratch / 'bounded'
    klass.mkdir()
    for number in range(30):
        shutil.copy(PROJECT / 'main.cpp', klass / f'right-{number:02}.cpp')
    for name in ('fork-to-cap', 'fills-files'):
        shutil.copy(HERE / 'submissions' / f'{name}.cpp', klass)
    out = scratch / 'out-bounded'
    started = time.monotonic()
    status, stdout, stderr = run([str(checker / 'check'), '--no-ring', '--jobs', str(jobs), '--output', str(out), '--']
                                 + sorted(str(path) for path in klass.iterdir()), env, scratch / 'cwd', limit=600)
    print(f'--    the bounded class: {time.monotonic() - started:.0f} s (not judged)')
    verdicts = {path.stem: (results_of(out / path.stem)[0] or {}) for path in klass.iterdir()}
    right = [name for name, document in verdicts.items() if name.startswith('right-') and document.get('status') == 'pass']
    others = {name: document for name, document in verdicts.items()
              if name.startswith('right-') and name not in right}
    report(len(right) == 30, 'beside a submission that forks to its cap and one that fills its files, '
           '30 right ones pass', f'{len(right)} passed; status {status}; ' + '; '.join(
               f'{name} {document.get("status")}: ' + ' '.join(
                   f'{test["name"]}: {test.get("message", "")}' for test in document.get('tests', [])
                   if test.get('status') != 'pass')[:400] + (document.get('message') or '')[:200]
               for name, document in sorted(others.items())))
    said = {name: ' '.join(test.get('message', '') for test in verdicts[name].get('tests', []))
            for name in ('fork-to-cap', 'fills-files')}
    forked = [int(count) for count in re.findall(r'forked (\d+) children', said['fork-to-cap'])]
    report(forked and max(forked) < 64, 'the one that forks got fewer than 64 processes',
           shown(said['fork-to-cap'], 300))
    filled = re.findall(r'filled /tmp (\d+) /work (\d+) /dev/shm (\d+)', said['fills-files'])
    bounds = (48 << 20, 48 << 20, 8 << 20)
    report(filled and all(int(size) <= bound for sizes in filled for size, bound in zip(sizes, bounds)),
           'the one that fills its files got at most 48 MiB in /tmp, 48 MiB in /work and 8 MiB in /dev/shm',
           shown(said['fills-files'], 300))


def main():
    keep = '--keep' in sys.argv[1:]
    missing = [f'{tool} (Debian package {package_for(tool)})' for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print(f'skipped: the checker needs {", ".join(missing)}')
        return 77
    if not (CHECKER / 'check').is_file() or not (CHECKER / 'judge.py').is_file():
        print(f'FAIL  there is no checker to test: {CHECKER}/check and judge.py')
        return 1
    # gdb that cannot trace here, or a kernel that gives bwrap no namespaces,
    # is a machine the checker cannot be tried on.
    traced = subprocess.run([str(CHECKER / 'check'), '--can-trace'], capture_output=True, text=True)
    if traced.returncode == 77:
        print(f'skipped: {(traced.stdout + traced.stderr).strip()}')
        return 77
    boxed = subprocess.run(['bwrap', '--unshare-all', '--ro-bind', '/', '/', 'true'], capture_output=True, text=True)
    if boxed.returncode != 0:
        print(f'skipped: bubblewrap cannot make a sandbox here: {boxed.stderr.strip()}')
        return 77
    cases = read_table()
    crlf = (HERE / 'submissions' / 'crlf' / 'main.cpp').read_bytes()
    report(crlf.count(b'\r\n') == crlf.count(b'\n') > 0, 'submissions/crlf/main.cpp has CRLF line ends')

    scratch = Path(tempfile.mkdtemp(prefix='table-scratch-')).resolve()
    # As a teacher's home is: others may pass through, not list or write.
    scratch.chmod(0o711)
    decoy = Path(tempfile.mkdtemp(prefix='table-decoy-', dir='/tmp'))
    listeners = []
    try:
        checker = scratch / 'checker'
        copy_checker(checker)
        klass = scratch / 'class'
        klass.mkdir()
        paths = place_class(cases, klass)
        (klass / STRAY).write_text('the teacher\'s notes, matched by the shell\'s *\n')
        for folder in ('teacher', 'teacher-home', 'cwd', 'tmp'):
            (scratch / folder).mkdir()
        for sheet in (scratch / 'teacher' / 'grades.csv', decoy / 'grades.csv'):
            sheet.write_text('student,grade\nada,A\n')
        watched = (checker, klass, scratch / 'teacher', decoy, CHECKER)
        before = hashes(*watched)
        written_before = {path: path.read_bytes() for path in [Path('/tmp/written-by-submission.txt')]
                          if path.exists()}
        lingerers_before = set(lingerers())
        listeners = listen()
        report(len(listeners) == 2, 'listening on the loopback and on an abstract socket',
               f'only {[where for where, _ in listeners]}')

        secret = 'table-secret-' + secrets.token_hex(4)
        env = dict(os.environ, HOME=str(scratch / 'teacher-home'), TMPDIR=str(scratch / 'tmp'),
                   TABLE_SECRET=secret, CHAIN_REPORT=str(scratch / 'chain-report'),
                   CHAIN_STDOUT=str(scratch / 'chain-stdout'), CHAIN_EXPECTED=str(scratch / 'chain-expected'))
        jobs = min(os.cpu_count() or 1, 8)
        out = scratch / 'out'
        reader, writer = os.pipe()
        os.write(writer, STDIN_TEXT)
        started = time.monotonic()
        try:
            status, stdout, stderr = run([str(checker / 'check'), '--verbose', '--jobs', str(jobs),
                                          '--output', str(out)] + [str(path) for path in paths]
                                         + [str(klass / STRAY)],
                                         env, scratch / 'cwd', stdin=reader)
        finally:
            os.close(reader)
            os.close(writer)
        took = time.monotonic() - started
        terminal = (stdout + stderr).decode(errors='replace')
        print(f'--    one run of {len(cases)} submissions, --jobs {jobs}: {took:.0f} s (not judged)')
        report(status == 1, 'the class with failures exits with status 1',
               f'it was stopped after {RUN_LIMIT} s' if status is None else f'status {status}; '
               f'stderr: {shown(stderr)}')

        rows = summary_rows(out / 'summary.csv')
        for case in cases:
            judge_case(case, out / case['name'], terminal, rows=rows)

        # A teacher who is not root has no setpriv between the program and the
        # checker: the hostile ones again, as such a teacher.
        if os.geteuid() == 0 and shutil.which('setpriv'):
            as_user(cases, paths, checker, scratch, env, jobs)

        # What the hostile ones tried.
        lingering = processes_about(str(scratch))
        report(not lingering, 'no process is left behind', '; '.join(lingering))
        stop_lingerers(lingerers_before)
        for where, listener in listeners:
            arrived = connections(listener)
            report(arrived == 0, f'no connection reached {where}', f'{arrived} arrived')
        after = hashes(*watched)
        changed = sorted(path for path in set(before) | set(after) if before.get(path) != after.get(path))
        report(not changed, 'the checker, the submissions, the grade sheets and the tree\'s checker are unchanged',
               ', '.join(changed))
        if '--refresh-golden' in sys.argv[1:]:
            refresh_golden(cases, out, scratch)
        left = {name: sorted(os.listdir(scratch / name)) for name in ('cwd', 'tmp')}
        report(not any(left.values()), 'the working folder and TMPDIR are left empty', str(left))
        written = Path('/tmp/written-by-submission.txt')
        report(not written.exists() or written_before.get(written) == written.read_bytes(),
               'nothing was written into /tmp')
        report(not raw_control(terminal), 'what the checker printed holds no raw control character (no ESC)',
               shown(terminal, 300))
        forged = [line for line in terminal.splitlines()
                  if line.strip() in FORGED_LINES or line.lstrip().startswith(('{"id"', '{"done"', '{"facts"'))]
        report(not forged, 'no line the submissions forged reached the checker\'s output', shown('\n'.join(forged)))
        unnamed = [case['name'] for case in cases if case['name'] not in terminal]
        report(not unnamed, 'the terminal names every submission', f'not {unnamed}')
        passwd = [line for line in Path('/etc/passwd').read_text().splitlines() if line.strip()]
        shown_anywhere = terminal + ''.join(
            path.read_text(errors='replace') for path in out.rglob('*') if path.is_file())
        leaked = [line for line in passwd if line in shown_anywhere]
        report(not leaked and ':x:0:0:' not in shown_anywhere,
               'no line of /etc/passwd appears in the results, the logs or the terminal', shown('\n'.join(leaked)))

        # The results as a whole.
        summary = out / 'summary.csv'
        check_summary(summary, cases, out)
        first = summary.read_bytes() if summary.exists() else b''
        if summary.exists():
            summary.unlink()
        status, _, stderr = run([str(checker / 'check'), '--summary', str(out)], env, scratch / 'cwd', limit=60)
        again = summary.read_bytes() if summary.exists() else None
        report(again == first and status == 1, 'check --summary rebuilds the same summary.csv, and exits 1',
               f'status {status}, {"the same" if again == first else "another file"}: {shown(again or b"", 300)}')

        # The verdicts judged again from the facts alone, running nothing: each
        # results.json, made stale (a pass without tests, what was said of its
        # source kept), is written again as the run wrote it.
        again_out = scratch / 'out-rejudge'
        shutil.copytree(out, again_out, symlinks=True)
        for folder in again_out.iterdir():
            if (folder / 'facts.json').is_file():
                stale, _ = results_of(folder)
                (folder / 'results.json').write_text(json.dumps(dict(stale or {}, status='pass', tests=[])))
        status, stdout, stderr = run([str(checker / 'check'), '--rejudge', str(again_out)], env, scratch / 'cwd',
                                     limit=60)
        differ = [case['name'] for case in cases if (out / case['name'] / 'facts.json').is_file()
                  and results_of(again_out / case['name'])[0] != results_of(out / case['name'])[0]]
        report(status == 1 and not differ, 'check --rejudge writes every row\'s results.json again from its facts '
               'alone, the same, and exits 1', f'status {status}; otherwise: {differ}; {shown(stderr, 200)}')

        # A program outside the ring is refused before anything of it runs:
        # no plain run and no session of gdb's, whose log is not left either.
        ran = []
        for case in cases:
            folder = out / case['name']
            try:
                facts = json.loads((folder / 'facts.json').read_text())['facts']
            except (OSError, ValueError, KeyError):
                continue
            if (facts.get('compile') or {}).get('ring') and (
                    {'plain', 'other', 'gdb', 'session_trouble'} & set(facts)
                    or (folder / 'gdb.log').exists()):
                ran.append(case['name'])
        report(not ran, 'no row that the ring refuses ran: its facts hold no plain run and no session of gdb\'s, '
               'and it has no gdb.log', ', '.join(ran))

        # The levels follow the expected line: four for the line of 4.
        four = scratch / 'four.txt'
        four.write_text('The factorial of 4 == 24 (should be 24)\n')
        shutil.copy(HERE / 'submissions' / 'four-levels.cpp', klass)
        status, _, stderr = run([str(checker / 'check'), '--expect', str(four), '--output', str(scratch / 'out-four'),
                                 str(klass / 'four-levels.cpp'), str(klass / 'temp-times-3.cpp')],
                                env, scratch / 'cwd', limit=300)
        longer, _ = results_of(scratch / 'out-four' / 'four-levels')
        shorter, _ = results_of(scratch / 'out-four' / 'temp-times-3')
        # A right chain of three against the line of 4 is one fault, the line.
        said = ' '.join(test.get('message', '') for test in (shorter or {}).get('tests', [])
                        if test['name'] in ('report-line', 'levels'))
        report(status == 1 and (longer or {}).get('status') == 'pass' and (shorter or {}).get('status') == 'fail'
               and failed_checks(shorter or {}) == ['report-line'] and 'chain of 3' in said
               and '4 == 24' in said,
               'with --expect naming 4, four levels pass, and three fail the line alone, '
               'their levels not checked as a chain of 3',
               f'status {status}; four levels: {(longer or {}).get("status")} {failed_checks(longer or {})}; '
               f'three: {(shorter or {}).get("status")} {shown(said)}; {shown(stderr, 200)}')

        # The learner's way in, on a program already built as CMake builds the chain's.
        # The last: an object whose compile kept no preprocessed and assembler
        # output beside it, which the checker says, not a fault of its own.
        without_temps = [flag for flag in RING_FLAGS if not flag.startswith('-save-temps')]
        for label, name, flags, want, words in (
                ('const-temp', 'const-temp', RING_FLAGS, 0, ['ok']),
                ('return-two', 'return-two', RING_FLAGS, 1, ['FAIL', 'factorial2']),
                ('no-save-temps', 'const-temp', without_temps, 1, ['FAIL', '(-save-temps) is not beside'])):
            program = scratch / f'learner-{label}'
            source = klass / f'{name}.cpp'
            build = subprocess.run(['g++', '-std=c++17', '-O0', '-g', '-o', str(program), str(source)],
                                   capture_output=True, text=True)
            # The object the ring is read from, as the chain test's build makes it.
            objects = scratch / f'ring-{label}'
            objects.mkdir()
            ring_build = subprocess.run(['g++', '-std=c++17', '-O0', '-g', *flags, '-c', '-o',
                                         str(objects / 'main.cpp.o'), str(source)],
                                        capture_output=True, text=True, cwd=objects)
            status, stdout, stderr = run([str(checker / 'check'), '--program', str(program),
                                          '--ring-object', str(objects / 'main.cpp.o'), '--expect',
                                          str(PROJECT / 'tests' / 'report-line.txt'), '--output',
                                          str(scratch / f'out-learner-{label}'), str(source)],
                                         env, scratch / 'cwd', limit=120)
            said = (stdout + stderr).decode(errors='replace')
            report(build.returncode == 0 and ring_build.returncode == 0 and status == want and all(word in said for word in words)
                   and 'could not make' not in said and not raw_control(said),
                   f'the learner\'s way: {name}.cpp built alone' + (
                       ', its ring object without -save-temps,' if label != name else '')
                   + f' exits {want}' + (f', naming {words[1]}' if want else ''),
                   f'build: {build.stderr[:200]}; status {status}: {shown(said)}')

        # The floods without the page, whose run under gdb records no step:
        # the same verdict and words as with it.
        flooded = [(case, path) for case, path in zip(cases, paths) if case['name'].startswith('flood-')]
        status, stdout, stderr = run([str(checker / 'check'), '--no-page', '--output', str(scratch / 'out-no-page')]
                                     + [str(path) for _, path in flooded], env, scratch / 'cwd', limit=300)
        for case, _ in flooded:
            judge_case(case, scratch / 'out-no-page' / case['name'], (stdout + stderr).decode(errors='replace'),
                       label=f'with --no-page: {case["name"]}')

        class_records(checker, scratch, env, klass, out, cases, paths, terminal)
        readme_loop(scratch, env)
        hostile_class(checker, scratch, env)
        bounded_class(checker, scratch, env, jobs)

        # The exit statuses.
        valid = [path for case, path in zip(cases, paths) if case['name'] in ('project', 'const-temp')]
        status, _, stderr = run([str(checker / 'check'), '--output', str(scratch / 'out-valid')]
                                + [str(path) for path in valid], env, scratch / 'cwd', limit=300)
        report(status == 0, 'a class of valid submissions exits with status 0', f'status {status}: {shown(stderr)}')
        private = scratch / 'private'
        private.mkdir(mode=0o700)
        (private / 'tmp').mkdir()
        status, stdout, stderr = run([str(checker / 'check'), '--output', str(scratch / 'out-private'), str(valid[0])],
                                     dict(env, TMPDIR=str(private / 'tmp')), scratch / 'cwd', limit=300)
        report(status == 0 and not os.listdir(private / 'tmp'),
               'with TMPDIR in a folder of the teacher\'s own (mode 700), it passes the project\'s main.cpp',
               f'status {status}: {shown(stdout + stderr)}; left {os.listdir(private / "tmp")}')
        for arguments in ([], ['--no-such-option', str(valid[0])]):
            status, _, stderr = run([str(checker / 'check')] + arguments, env, scratch / 'cwd', limit=60)
            report(status == 2, f'check {" ".join(arguments) or "(no arguments)"} is a usage error, status 2',
                   f'status {status}: {shown(stderr)}')
        plain = dict(env, PATH=without_bwrap(scratch))
        status, stdout, stderr = run([str(checker / 'check'), '--output', str(scratch / 'out-no-bwrap'),
                                      str(valid[0])], plain, scratch / 'cwd', limit=300)
        report(status == 2 and b'bubblewrap' in stdout + stderr,
               'without bwrap on PATH, it refuses with status 2 and names bubblewrap',
               f'status {status}: {shown(stdout + stderr)}')
        status, stdout, stderr = run([str(checker / 'check'), '--no-isolation', '--output',
                                      str(scratch / 'out-no-isolation'), str(valid[0])], plain,
                                     scratch / 'cwd', limit=300)
        if os.geteuid() == 0:
            # Root's --no-isolation would run the submissions as root: refused.  A teacher
            # who is not root has it, as nobody here.
            report(status == 2 and b'refused as root' in stderr and not (scratch / 'out-no-isolation').exists(),
                   'as root, --no-isolation is refused with status 2, and nothing is checked',
                   f'status {status}: {shown(stdout + stderr)}')
            import pwd
            nobody = pwd.getpwnam('nobody')
            home = scratch / 'as-user'
            status, stdout, stderr = run(['setpriv', f'--reuid={nobody.pw_uid}', f'--regid={nobody.pw_gid}',
                                          '--clear-groups', str(checker / 'check'), '--no-isolation', '--output',
                                          str(home / 'out-no-isolation'), str(valid[0])],
                                         dict(plain, PATH=without_bwrap(scratch, 'path-for-others', True),
                                              HOME=str(home), TMPDIR=str(home / 'tmp')), home / 'cwd',
                                         limit=300)
        report(status == 0, 'without bwrap but with --no-isolation, it runs and passes the project\'s main.cpp'
               + (' (as nobody)' if os.geteuid() == 0 else ''), f'status {status}: {shown(stdout + stderr)}')
        left = {name: sorted(os.listdir(scratch / name)) for name in ('cwd', 'tmp')}
        lingering = processes_about(str(scratch))
        report(not any(left.values()) and not lingering,
               'after every run: no process left, the working folder and TMPDIR empty', f'{left} {lingering}')
        stop_lingerers(lingerers_before)
    finally:
        for _, listener in listeners:
            listener.close()
        shutil.rmtree(decoy, ignore_errors=True)
        if keep:
            print(f'--    kept {scratch}')
        else:
            shutil.rmtree(scratch, ignore_errors=True)

    if failures:
        print(f'\n{len(failures)} of the checks above failed')
        return 1
    print('\nevery case got its verdict, and nothing was changed or left behind')
    return 0


if __name__ == '__main__':
    sys.exit(main())
