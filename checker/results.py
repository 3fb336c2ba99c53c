"""What a check of submissions leaves: each one's results.json (Exercism's
test-runner interface, version 2), the class's summary.csv, and the lines
on the terminal."""

import csv
import io
import json
import os
import time

import files
from sandbox import UsageError
from text import SHOWN_CHARS, escaped, message_text


def outcome(name, table, verdicts, session_trouble=None):
    """One submission's verdicts, in the table's order, as the terminal and
    results.json show them."""
    tests = []
    for entry in table:
        verdict = verdicts[entry.id]
        test = {"name": entry.id, "test_code": entry.description, "status": verdict.status,
                "description": entry.description, "text": None, "hint": None,
                "notes": verdict.notes}
        if verdict.status != "pass":
            text = message_text(verdict.message or "")
            hint = message_text(verdict.hint) if verdict.hint else None
            test.update(text=text, hint=hint)
            if verdict.status == "error" and verdict.seen:
                test["message"] = text
                test["seen"] = True
            elif verdict.status == "error":
                test["message"] = "not checked, because " + text
            else:
                test["message"] = text + (f" (hint: {hint})" if hint else "")
        if verdict.output:
            test["output"] = verdict.output[:SHOWN_CHARS]
        tests.append(test)
    statuses = {test["status"] for test in tests}
    message = None
    if tests[0]["status"] == "fail":
        # It does not compile: no other check could be made.
        message = tests[0]["text"]
    elif "fail" not in statuses and "error" in statuses:
        # Nothing failed, but not everything could be checked.
        first = next(test for test in tests if test["status"] == "error")
        message = session_trouble or f"{first['name']}: {first['message']}"
    if message:
        status = "error"
    elif statuses == {"pass"}:
        status = "pass"
    else:
        status = "fail"
    result = {"name": name, "status": status, "tests": tests, "message": message}
    # A check the machine or the checker could not finish leaves no mark.
    unfinished = session_trouble or next(
        (f"{test['name']}: {test['text']}" for test in tests if test["status"] == "error"
         and (test["text"] or "").startswith("the checker could not make this check")), None)
    if unfinished:
        result["unfinished"] = unfinished
    return result


def results_document(outcome):
    document = {"version": 2, "status": outcome["status"]}
    # Beyond the interface: whose it is, what was read and when, what
    # summary.csv finds two submissions alike by (source_hash), and why a
    # check that could not be finished leaves it unmarked.
    for key in PROVENANCE + ("source_hash", "unfinished"):
        if outcome.get(key):
            document[key] = outcome[key]
    if outcome["status"] == "error":
        document["message"] = outcome["message"]
    document["tests"] = [{key: test[key] for key in ("name", "test_code", "status",
                                                     "message", "output") if key in test}
                         for test in outcome["tests"]]
    return document


PROVENANCE = ("submission", "source", "checked_at", "intake")


def provenance(given, path, sha256, notes):
    """What a row says of the source it is about: the submission's name as
    given, the path of the file read and its SHA-256, when, and what the
    intake found worth saying."""
    # A path is shown as text: a byte that is not UTF-8 in a name, or a
    # control character, is escaped (caf\xe9.cpp), never written raw.
    path = escaped(path) if path else path
    return {"submission": given, "source": {"path": path, "sha256": sha256},
            "checked_at": now(), "intake": list(notes)}


def now():
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())


def folder_name(name):
    """NAME as a results folder's name: what a file name cannot hold, or a
    terminal would act on, becomes _ (José_García stays José_García); no
    dot or dash first."""
    import unicodedata
    kept = "".join("_" if char in "/\\" or (unicodedata.category(char)[0] in "CZ"
                                             and char != " ") else char for char in name)
    return kept.lstrip(".-") or "submission"


def write_results(folder, outcome):
    files.write_file(folder, "results.json",
                     json.dumps(results_document(outcome), indent=2, ensure_ascii=False) + "\n")


# Marks.

def read_weights(path):
    """The weights of the checks from FILE: a line "CHECK WEIGHT" each
    (CHECK an id, or a pattern such as values-*), # for a comment; a check
    no line names weighs 1."""
    import fnmatch
    try:
        with open(path, encoding="utf-8") as file:
            lines = file.read(1 << 20).splitlines()
    except (OSError, UnicodeDecodeError) as error:
        raise UsageError(f"--weights {path}: {error}") from None
    weights = []
    for number, line in enumerate(lines, 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        try:
            weight = float(words[1]) if len(words) == 2 else -1
        except ValueError:
            weight = -1
        if weight < 0 or weight != weight or weight == float("inf"):
            raise UsageError(f"--weights {path}:{number}: expected a check's id (or a pattern "
                             f"such as values-*) and a weight of 0 or more, got {line!r}")
        import rules
        known = {entry.id for entry in rules.table(20)}
        if not any(fnmatch.fnmatchcase(check, words[0]) for check in known):
            raise UsageError(f"--weights {path}:{number}: {words[0]!r} names no check "
                             "(checker/check --list-checks lists them)")
        weights.append((words[0], weight))

    def weight_of(check):
        for pattern, weight in reversed(weights):
            if fnmatch.fnmatchcase(check, pattern):
                return weight
        return 1.0
    weight_of.patterns = [pattern for pattern, _ in weights]
    return weight_of


def mark(document, weight_of=None):
    """A submission's mark as text: the weight of the checks it passed of
    the weight of all the checks (a check not made counts as lost, whatever
    it rested on); "" where it has none: refused before it was compiled, or
    its check could not be finished (the session broke off, or nothing
    failed but some check could not be made), which someone must look at."""
    tests = [test for test in document.get("tests") or [] if isinstance(test, dict)]
    status = document.get("status")
    if not tests or document.get("unfinished"):
        return ""
    compiled = tests[0].get("status") != "fail"
    if status not in ("pass", "fail") and compiled:
        return ""
    weight_of = weight_of or (lambda check: 1.0)
    total = sum(weight_of(str(test.get("name"))) for test in tests)
    points = sum(weight_of(str(test.get("name"))) for test in tests
                 if test.get("status") == "pass")
    return f"{points:g}/{total:g}"


# Summaries.

SUMMARY_HEADER = ("submission", "status", "failed checks", "mark", "first failure", "copies",
                  "source", "source sha256", "checked at")

# What the checker keeps in DIR beside the results folders: no submission's
# folder begins with a dot.
RECORDS = ".checker"


def _records(output, kind):
    """DIR/.checker/KIND, made if missing, as a Folder."""
    top = files.results_folder_plain(output, RECORDS)
    try:
        return files.results_folder_plain(top, kind)
    finally:
        top.close()


def record_refused(output, name, given, path, reason):
    """Keeps, for the summary, that the check of NAME was refused at this
    time: the row then says so, whatever an earlier results.json says."""
    try:
        folder = _records(output, "refused")
        try:
            files.write_file(folder, name + ".json", json.dumps(
                {"submission": given, "source": {"path": path}, "checked_at": now(),
                 "reason": reason}, ensure_ascii=False) + "\n")
        finally:
            folder.close()
    except (OSError, files.Refused):
        pass


def clear_refused(output, name):
    try:
        folder = _records(output, "refused")
    except (OSError, files.Refused):
        return
    try:
        os.unlink(name + ".json", dir_fd=folder.fd)
    except OSError:
        pass
    finally:
        folder.close()


def first_time(output, note):
    """Whether NOTE is said here for the first time in DIR: each note is kept
    there (DIR/.checker/notes), made at once or not at all, so that of the
    runs that fill one DIR side by side only one says it."""
    import hashlib
    try:
        folder = _records(output, "notes")
    except (OSError, files.Refused):
        return True
    try:
        fd = os.open(hashlib.sha256(note.encode()).hexdigest()[:24],
                     os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644,
                     dir_fd=folder.fd)
    except FileExistsError:
        return False
    except OSError:
        return True
    finally:
        folder.close()
    with os.fdopen(fd, "w", encoding="utf-8") as file:
        file.write(note + "\n")
    return True


def start_run(output, names):
    """Keeps, until the run ends, which submissions it checks and when it
    began: a run that could not finish is seen in the summary."""
    import secrets
    record = f"{now().replace(':', '')}-{os.getpid()}-{secrets.token_hex(3)}.json"
    try:
        folder = _records(output, "runs")
        try:
            files.write_file(folder, record, json.dumps(
                {"started": now(), "pid": os.getpid(), "names": names}, ensure_ascii=False))
        finally:
            folder.close()
    except (OSError, files.Refused):
        return None
    return record


def end_run(output, record):
    if record is None:
        return
    try:
        folder = _records(output, "runs")
    except (OSError, files.Refused):
        return
    try:
        os.unlink(record, dir_fd=folder.fd)
    except OSError:
        pass
    finally:
        folder.close()


def _read_records(output, kind):
    """(name, document) of each record of KIND, read without following a link."""
    found = []
    try:
        top = files.open_inside(output, RECORDS)
    except (OSError, files.Refused):
        return found
    try:
        inner = files.open_inside(top, kind)
    except (OSError, files.Refused):
        top.close()
        return found
    top.close()
    try:
        for entry in sorted(os.listdir(inner.fd)):
            if not entry.endswith(".json") or entry.startswith("."):
                continue
            try:
                document = json.loads(files.read_plain_in(inner, entry, 1 << 20))
            except (OSError, ValueError):
                continue
            if isinstance(document, dict):
                found.append((entry[:-len(".json")], document))
    finally:
        inner.close()
    return found


class Summary:
    """The rows of DIR's summary, and what the class lacks: the students
    named (their folders, a class list) without results, and each run that
    did not finish."""

    def __init__(self, rows, missing, unfinished):
        self.rows = rows
        self.missing = missing            # names without results
        self.unfinished = unfinished      # (started, count, names not checked)

    @property
    def statuses(self):
        return [row[1] for row in self.rows]

    def complete(self):
        return not self.missing and not self.unfinished


def _text(value):
    return value if isinstance(value, str) else ""


def summary_row(name, document, weight_of=None, refused=None):
    """One row: the name as given, its status, the checks it failed, its
    mark, the first failing message, (its copy group: filled in later), the
    source's path and SHA-256, and the time of its check."""
    status = _text(document.get("status")) or "error"
    tests = [test for test in document.get("tests") or [] if isinstance(test, dict)]
    failed = [t for t in tests if t.get("status") == "fail"]
    first = _text(failed[0].get("message")) if failed else _text(document.get("message"))
    source = document.get("source") if isinstance(document.get("source"), dict) else {}
    given = _text(document.get("submission")) or name
    row = [given, status, " ".join(_text(t.get("name")) for t in failed),
           mark(document, weight_of), first, "", _text(source.get("path")),
           _text(source.get("sha256")), _text(document.get("checked_at"))]
    if refused is not None:
        # The check of this source was refused: the row is not the old verdict.
        earlier = (f"; its results.json is of an earlier check ({row[8] or 'of unknown time'}"
                   f"{', of ' + row[6] if row[6] else ''})") if tests or row[8] else ""
        row = [_text(refused.get("submission")) or given, "error", "", "",
               f"the check at {_text(refused.get('checked_at'))} was refused: "
               f"{_text(refused.get('reason'))}{earlier}", "",
               _text((refused.get("source") or {}).get("path")), "",
               _text(refused.get("checked_at"))]
    return row


def read_summary(output, weight_of=None, expected=None):
    """The Summary of DIR: a row a results folder (DIR/NAME/results.json,
    read without following a link, one at a time), a row for each refused
    check, and what is missing of EXPECTED (folder names) and of the runs
    that did not finish."""
    refused = dict(_read_records(output, "refused"))
    rows, folders, checked_at, hashes = [], [], {}, []
    seen = set()
    for name in sorted(os.listdir(output.fd)):
        if name.startswith("."):
            continue
        try:
            text = files.read_file_in(output, name, "results.json", 4 << 20)
        except OSError:
            continue
        try:
            document = json.loads(text)
        except ValueError:
            document = {"status": "error", "message": "its results.json cannot be read"}
        if not isinstance(document, dict):
            document = {"status": "error", "message": "its results.json cannot be read"}
        seen.add(name)
        rows.append(summary_row(name, document, weight_of, refused.get(name)))
        folders.append(name)
        checked_at[name] = _text(document.get("checked_at"))
        hashes.append(_text(document.get("source_hash")) if name not in refused else "")
    for name, record in sorted(refused.items()):
        if name not in seen:
            seen.add(name)
            rows.append(summary_row(name, {}, weight_of, record))
            folders.append(name)
            hashes.append("")
    groups = copy_groups(hashes, [row[0] for row in rows])
    for row, group in zip(rows, groups):
        row[5] = group
    unfinished = []
    for _, run in _read_records(output, "runs"):
        started = _text(run.get("started"))
        names = [name for name in run.get("names") or [] if isinstance(name, str)]
        lacking = [name for name in names if name not in seen or checked_at.get(name, "") < started]
        if lacking:
            unfinished.append((started, len(names), lacking))
    missing = sorted(name for name in expected or [] if name not in seen)
    for started, _, lacking in unfinished:
        for name in lacking:
            if name not in seen:
                missing.append(name)
    missing = sorted(set(missing))
    for name in missing:
        rows.append([name, "missing", "", "", "no results in this folder: not checked", "",
                     "", "", ""])
        folders.append(name)
    order = sorted(range(len(rows)), key=lambda index: (rows[index][0], rows[index][8]))
    summary = Summary([rows[index] for index in order], missing, unfinished)
    summary.folders = [folders[index] for index in order]
    return summary


def copy_groups(hashes, names):
    """Each row's copy group, "group N of K" where K submissions have the
    same tokens, numbered in the order of their first name; "" for a source
    of its own.  One pass and a sort: no list of every other copy."""
    members = {}
    for index, digest in enumerate(hashes):
        if digest:
            members.setdefault(digest, []).append(index)
    shared = [indexes for indexes in members.values() if len(indexes) > 1]
    shared.sort(key=lambda indexes: min(names[i] for i in indexes))
    labels = [""] * len(hashes)
    for number, indexes in enumerate(shared, 1):
        for index in indexes:
            labels[index] = f"group {number} of {len(indexes)}"
    return labels


# What a spreadsheet takes for the start of a formula, in a cell of a CSV
# file it opens (=HYPERLINK(...), +, -, @, and a tab or carriage return
# before them).
FORMULA_START = ("=", "+", "-", "@", "\t", "\r")


def as_text(cell):
    """A cell of summary.csv that a spreadsheet shows as the text it is: one
    that begins as a formula does (a submission named =HYPERLINK(...)) has
    a ' before it, which the spreadsheet takes for "text" and hides."""
    text = str(cell)
    return "'" + text if text.startswith(FORMULA_START) else cell


def write_summary(path, weight_of=None, expected=None):
    """DIR/summary.csv and DIR/index.html, of every submission whose results
    are in DIR: checking one student again keeps the others' rows.  Returns
    the Summary."""
    output = files.output_folder(path)
    try:
        summary = read_summary(output, weight_of, expected)
        text = io.StringIO()
        writer = csv.writer(text, lineterminator="\n")
        writer.writerow(SUMMARY_HEADER)
        writer.writerows([[as_text(cell) for cell in row] for row in summary.rows])
        files.write_file(output, "summary.csv", text.getvalue())
        try:
            import page
        except ImportError:
            page = None
        if page is not None:
            files.write_file(output, "index.html", page.index_html(
                [{"name": row[0], "folder": folder, "status": row[1],
                  "mark": row[3], "message": row[4] or None, "copies": row[5]}
                 for row, folder in zip(summary.rows, summary.folders)], summary_lacks(summary)))
        return summary
    except OSError as error:
        # A folder of an earlier checker's where summary.csv or index.html goes.
        raise UsageError(f"the class's files cannot be written in {path} "
                         f"({error.strerror}: {error.filename or ''})") from None
    finally:
        output.close()


def summary_lacks(summary):
    """What the summary's reader must know of what it does not hold, a
    sentence each."""
    lines = []
    for started, count, lacking in summary.unfinished:
        lines.append(f"the run that began at {started} ({count} submission"
                     f"{'s' * (count != 1)}) did not finish: {len(lacking)} of them "
                     f"{'were' if len(lacking) != 1 else 'was'} not checked by it "
                     f"({', '.join(lacking[:10])}{', ...' if len(lacking) > 10 else ''})")
    if summary.missing:
        lines.append(f"{len(summary.missing)} without results: "
                     f"{', '.join(summary.missing[:20])}"
                     f"{', ...' if len(summary.missing) > 20 else ''}")
    return lines


def rebuild_summary(folder, weight_of=None, expected=None):
    if not os.path.isdir(folder) or os.path.islink(folder):
        raise UsageError(f"{folder} is not a folder")
    return write_summary(folder, weight_of, expected)


# The terminal.

def totals(statuses):
    passed, failed = statuses.count("pass"), statuses.count("fail")
    missing = statuses.count("missing")
    checked = len(statuses) - missing
    return (f"{checked} submission{'s' * (checked != 1)}: {passed} passed, "
            f"{failed} failed, {checked - passed - failed} could not be checked"
            + (f"; {missing} without results" if missing else ""))


def check_lines(outcome, fold=False):
    """The lines a learner reads: one per check; with FOLD, where any check
    did not pass, the passing ones folded into one line at the end, and the
    ones not checked for one reason into one line, so that the first fault
    stays on a screen."""
    folded = fold and any(entry["status"] != "pass" for entry in outcome["tests"])
    # Folded, the checks not made for one reason are one line, where the
    # first of them stands.
    unmade = {}
    for entry in outcome["tests"]:
        if folded and entry["status"] not in ("pass", "fail") and not entry.get("seen"):
            unmade.setdefault(entry["text"], []).append(entry)
    lines = []
    for entry in outcome["tests"]:
        if entry["status"] == "pass" and folded:
            continue
        same = unmade.get(entry["text"], [])
        if len(same) > 1 and any(other is entry for other in same):
            if entry is same[0]:
                lines.append(f"--    not checked: {len(same)} checks "
                             f"({', '.join(other['name'] for other in same)}), "
                             f"because {entry['text']}")
            continue
        if entry["status"] == "pass":
            lines.append(f"ok    {entry['description']}")
        elif entry["status"] == "fail":
            lines.append(f"FAIL  {entry['text']}")
            if entry.get("hint"):
                lines.append(f"      hint: {entry['hint']}")
        elif entry.get("seen"):
            lines.append(f"--    {entry['description']}: {entry['text']}")
        else:
            lines.append(f"--    not checked: {entry['description']}, because {entry['text']}")
    if folded:
        passing = sum(entry["status"] == "pass" for entry in outcome["tests"])
        lines.append(f"ok    {passing} other check{'s' * (passing != 1)} "
                     "(checker/check --list-checks lists them all)")
    return lines


def submission_line(outcome, width):
    """One line of the terminal: the name as given, the verdict, and the
    results folder where its name is not the given one's (alice-2)."""
    name = outcome["name"].ljust(width)
    folder = outcome.get("folder")
    elsewhere = f"  (results in {folder})" if folder and folder != outcome["name"] else ""
    if outcome["status"] == "pass":
        return f"{name}  pass{elsewhere}"
    if outcome["status"] == "error":
        return f"{name}  error  {outcome['message']}{elsewhere}"
    failed = [t["name"] for t in outcome["tests"] if t["status"] == "fail"] or \
             [t["name"] for t in outcome["tests"] if t["status"] == "error"]
    return f"{name}  FAIL   {' '.join(failed)}{elsewhere}"


