"""What a check of submissions leaves: each one's results.json (Exercism's
test-runner interface, version 2), the class's summary.csv, and the lines
on the terminal."""

import csv
import io
import json
import os

import files
from sandbox import UsageError
from text import SHOWN_CHARS, excerpt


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
            text = excerpt(verdict.message or "")
            hint = excerpt(verdict.hint) if verdict.hint else None
            test.update(text=text, hint=hint)
            if verdict.status == "error":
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
    return {"name": name, "status": status, "tests": tests, "message": message}


def results_document(outcome):
    document = {"version": 2, "status": outcome["status"]}
    if outcome.get("source_hash"):
        # Beyond the interface: what summary.csv finds two submissions alike by.
        document["source_hash"] = outcome["source_hash"]
    if outcome["status"] == "error":
        document["message"] = outcome["message"]
    document["tests"] = [{key: test[key] for key in ("name", "test_code", "status",
                                                     "message", "output") if key in test}
                         for test in outcome["tests"]]
    return document


def write_results(folder, outcome):
    files.write_file(folder, "results.json",
                     json.dumps(results_document(outcome), indent=2, ensure_ascii=False) + "\n")


# Summaries.

SUMMARY_HEADER = ("submission", "status", "failed checks", "mark", "first failure",
                  "same source as")


def summary_rows(results):
    """One row a submission: its status, the checks it failed, its mark
    (checks passed of all the checks, so that marks compare), the first
    failing message, and the others whose source is the same but for
    whitespace and comments."""
    alike = {}
    for name, document in results:
        if document.get("source_hash"):
            alike.setdefault(document["source_hash"], []).append(name)
    rows = []
    for name, document in results:
        status = document.get("status", "error")
        tests = document.get("tests") or []
        failed = [t for t in tests if t.get("status") == "fail"]
        passed = sum(t.get("status") == "pass" for t in tests)
        first = failed[0].get("message", "") if failed else document.get("message") or ""
        same = [other for other in alike.get(document.get("source_hash"), []) if other != name]
        rows.append((name, status, " ".join(t["name"] for t in failed),
                     f"{passed}/{len(tests)}" if tests else "", first, " ".join(sorted(same))))
    return sorted(rows)


def read_results(output):
    """Every DIR/NAME/results.json, read without following a link."""
    found = []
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
            document = {"status": "error"}
        found.append((name, document if isinstance(document, dict) else {"status": "error"}))
    return found


def write_summary(path):
    """DIR/summary.csv and DIR/index.html, of every submission whose results
    are in DIR: checking one student again keeps the others' rows."""
    output = files.output_folder(path)
    try:
        found = read_results(output)
        rows = summary_rows(found)
        text = io.StringIO()
        csv.writer(text, lineterminator="\n").writerows([SUMMARY_HEADER] + rows)
        files.write_file(output, "summary.csv", text.getvalue())
        try:
            import page
        except ImportError:
            page = None
        if page is not None:
            files.write_file(output, "index.html", page.index_html([
                {"name": name, "status": status, "passed": int(mark.split("/")[0]) if mark else 0,
                 "total": int(mark.split("/")[1]) if mark else 0, "message": first or None}
                for name, status, _, mark, first, _ in rows]))
        return found
    except OSError as error:
        # A folder of an earlier checker's where summary.csv or index.html goes.
        raise UsageError(f"the class's files cannot be written in {path} "
                         f"({error.strerror}: {error.filename or ''})") from None
    finally:
        output.close()


def rebuild_summary(folder):
    if not os.path.isdir(folder) or os.path.islink(folder):
        raise UsageError(f"{folder} is not a folder")
    return write_summary(folder)


# The terminal.

def totals(statuses):
    passed, failed = statuses.count("pass"), statuses.count("fail")
    return (f"{len(statuses)} submission{'s' * (len(statuses) != 1)}: {passed} passed, "
            f"{failed} failed, {len(statuses) - passed - failed} could not be checked")


def check_lines(outcome, fold=False):
    """The lines a learner reads: one per check; with FOLD, where any check
    did not pass, the passing ones folded into one line at the end, so that
    the first fault stays on a screen."""
    folded = fold and any(entry["status"] != "pass" for entry in outcome["tests"])
    lines = []
    for entry in outcome["tests"]:
        if entry["status"] == "pass" and folded:
            continue
        if entry["status"] == "pass":
            lines.append(f"ok    {entry['description']}")
        elif entry["status"] == "fail":
            lines.append(f"FAIL  {entry['text']}")
            if entry.get("hint"):
                lines.append(f"      hint: {entry['hint']}")
        else:
            lines.append(f"--    not checked: {entry['description']}, because {entry['text']}")
    if folded:
        passing = sum(entry["status"] == "pass" for entry in outcome["tests"])
        lines.append(f"ok    {passing} other check{'s' * (passing != 1)} "
                     "(checker/check --list-checks lists them all)")
    return lines


def submission_line(outcome, width):
    name = outcome["name"].ljust(width)
    if outcome["status"] == "pass":
        return f"{name}  pass"
    if outcome["status"] == "error":
        return f"{name}  error  {outcome['message']}"
    failed = [t["name"] for t in outcome["tests"] if t["status"] == "fail"] or \
             [t["name"] for t in outcome["tests"] if t["status"] == "error"]
    return f"{name}  FAIL   {' '.join(failed)}"


