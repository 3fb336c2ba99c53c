"""What a check of submissions leaves: each one's results.json (Exercism's
test-runner interface, version 2), the class's summary.csv, and the lines
on the terminal."""

import csv
import io
import json
import os
import threading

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
    if outcome["status"] == "error":
        document["message"] = outcome["message"]
    document["tests"] = [{key: test[key] for key in ("name", "test_code", "status",
                                                     "message", "output") if key in test}
                         for test in outcome["tests"]]
    return document


def write_results(folder, outcome):
    write_atomically(os.path.join(folder, "results.json"),
                     json.dumps(results_document(outcome), indent=2, ensure_ascii=False) + "\n")


def write_atomically(path, text):
    # A dot first: the half-written file is never taken for a submission's folder.
    folder, name = os.path.split(path)
    temporary = os.path.join(folder, f".{name}.{os.getpid()}.{threading.get_ident()}")
    with open(temporary, "w", encoding="utf-8") as file:
        file.write(text)
    os.replace(temporary, path)


# Summaries.

def summary_rows(results):
    rows = []
    for name, document in results:
        status = document.get("status", "error")
        tests = document.get("tests") or []
        failed = [t["name"] for t in tests if t.get("status") == "fail"]
        rows.append((name, status, " ".join(failed)))
    return sorted(rows)


def write_summary(folder, results):
    lines = [("submission", "status", "failed checks")] + summary_rows(results)
    text = io.StringIO()
    csv.writer(text, lineterminator="\n").writerows(lines)
    write_atomically(os.path.join(folder, "summary.csv"), text.getvalue())


def rebuild_summary(folder):
    if not os.path.isdir(folder):
        raise UsageError(f"{folder} is not a folder")
    results = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name, "results.json")
        if os.path.isfile(path):
            try:
                with open(path, encoding="utf-8") as file:
                    results.append((name, json.load(file)))
            except ValueError:
                results.append((name, {"status": "error"}))
    write_summary(folder, results)
    return results


# The terminal.

def check_lines(outcome):
    """The lines a learner reads: one per check."""
    lines = []
    for entry in outcome["tests"]:
        if entry["status"] == "pass":
            lines.append(f"ok    {entry['description']}")
        elif entry["status"] == "fail":
            lines.append(f"FAIL  {entry['text']}")
            if entry.get("hint"):
                lines.append(f"      hint: {entry['hint']}")
        else:
            lines.append(f"--    not checked: {entry['description']}, because {entry['text']}")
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


