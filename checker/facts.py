"""One submission's facts as a file, DIR/NAME/facts.json beside its
results.json, and its verdicts judged again from that file alone.

The facts are everything rules.judge reads: what the compiler said, the
program's plain runs and what gdb saw (submission.py gathers them).  They are
kept whole, so that a change of the rules can be tried on a class without
running anything again:

    {"version": 1, "name": NAME, "levels": 3, "source_hash": ...,
     "facts": {...}}

JSON has no bytes, and what the program printed is bytes: a bytes value is
kept as {"$bytes": TEXT} when it is UTF-8, else as {"$base64": TEXT}, and
read back as the same bytes.
"""

import base64
import json

import results
import rules

VERSION = 1
# The largest facts.json that is read back.
FACTS_BYTES = 64 << 20


def encoded(value):
    """VALUE with every bytes value in the lossless form above."""
    if isinstance(value, (bytes, bytearray)):
        try:
            return {"$bytes": bytes(value).decode("utf-8")}
        except UnicodeDecodeError:
            return {"$base64": base64.b64encode(value).decode("ascii")}
    if isinstance(value, dict):
        return {str(key): encoded(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [encoded(item) for item in value]
    return value


def decoded(value):
    """The facts as they were before encoded()."""
    if isinstance(value, dict):
        if len(value) == 1 and "$bytes" in value and isinstance(value["$bytes"], str):
            return value["$bytes"].encode("utf-8")
        if len(value) == 1 and "$base64" in value and isinstance(value["$base64"], str):
            return base64.b64decode(value["$base64"])
        return {key: decoded(item) for key, item in value.items()}
    if isinstance(value, list):
        return [decoded(item) for item in value]
    return value


def document(name, levels, facts, source_hash=None):
    return {"version": VERSION, "name": name, "levels": levels, "source_hash": source_hash,
            "facts": encoded(facts)}


def dumps(name, levels, facts, source_hash=None):
    """The text of facts.json: keys sorted, so that the same facts give the
    same file."""
    return json.dumps(document(name, levels, facts, source_hash), indent=1, sort_keys=True,
                      ensure_ascii=False) + "\n"


def loads(text):
    """(name, levels, facts, source_hash) of a facts.json's text; ValueError
    when it is not one."""
    stored = json.loads(text)
    if not isinstance(stored, dict) or stored.get("version") != VERSION \
            or not isinstance(stored.get("facts"), dict) \
            or not isinstance(stored.get("levels"), int) or not isinstance(stored.get("name"), str):
        raise ValueError(f"not a facts.json of version {VERSION}")
    return stored["name"], stored["levels"], decoded(stored["facts"]), stored.get("source_hash")


def outcome(name, levels, facts, source_hash=None):
    """What the checker reports of these facts: the verdicts of rules.judge,
    from the facts alone, as results.json and the terminal show them."""
    verdicts = rules.judge(facts, levels)
    # A check that the machine, not the program, kept from its end is unfinished.
    trouble = facts.get("session_trouble") or rules.machine_trouble(facts)
    found = results.outcome(name, rules.table(levels), verdicts, trouble)
    found["source_hash"] = source_hash
    return found


def rejudged(text):
    """results.json's document for a facts.json's text, judged again."""
    return results.results_document(outcome(*loads(text)))
