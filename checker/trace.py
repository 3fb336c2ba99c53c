"""The page of one submission's run: its checks, its source, and the calls
and returns of the program's own run as steps, built from the facts that
judge.py recorded (page.py draws it)."""

import os
import re

import files
import rules
from text import and_list

MAX_STEPS = 1000
MAX_EVENTS = 1000   # what judge.py records of a run at most


def document(title, source, facts, outcome):
    # A failed check's message without its hint, which the page shows apart.
    checks = [{"name": test["name"], "status": test["status"],
               "description": test["description"],
               "message": test.get("text") if test["status"] == "fail" else test.get("message"),
               "hint": test.get("hint"), "notes": test.get("notes") or [],
               # Checked, and wrong, by a fault another check's FAIL names.
               "seen": bool(test.get("seen"))}
              for test in outcome["tests"]]
    return {"title": title, "source": source, "checks": checks,
            "trace": steps_of(facts, outcome, source)}


def steps_of(facts, outcome, source=""):
    """The run as steps, as the program made them: a frame appears on each
    call and vanishes on its return; in each, the locals in scope at its
    line, each not set until the line that sets it has run (source, the
    submission's text, says which line that is); what the program had
    written by then on each stream, in its own run.  A function that main
    calls and that calls no level (the write check's helpers, outside the
    exercise) is one step, its frame folded."""
    gdb = facts.get("gdb") or {}
    events = gdb.get("events")
    if events is None or "run" not in gdb:
        return None
    run = gdb["run"]
    by_id = {invocation["id"]: invocation for invocation in gdb.get("invocations", [])}
    streams = {name: run.get(name) or b"" for name in ("stdout", "stderr")}
    lines = source.split("\n")

    def so_far(name, size):
        """What the program had written on one stream by a step, whose event
        names how much of its own run's output that was (None: all of it)."""
        written = streams[name]
        end = size if isinstance(size, int) else len(written)
        return rules.text_of(written[:max(end, 0)]) or ""

    frames = [{"function": "main", "line": None, "level": True, "locals": [],
               "returned": None, "done": set()}]
    steps = []

    globals_ = []

    def step(event, text, line, sizes, carried=None):
        if "globals" in sizes:
            globals_[:] = sizes["globals"] or []
        steps.append({"line": line, "event": event, "text": text, "carried": carried,
                      "globals": [dict(item) for item in globals_],
                      "frames": [{key: value for key, value in frame.items() if key != "done"}
                                 | {"locals": [dict(item) for item in frame["locals"]]}
                                 for frame in frames],
                      "stdout": so_far("stdout", sizes.get("stdout")),
                      "stderr": so_far("stderr", sizes.get("stderr"))})

    folded = outside_the_exercise(by_id)
    hidden = None          # the folded invocation under way
    returned_frame = None
    rest = events
    if events and events[0]["event"] == "line" and len(events[0].get("frames") or []) == 1:
        # The run's first step, recorded at main's first line: main's
        # locals, none of them set yet (but its parameters).
        line_step(events[0], frames, lines, step, "main starts")
        rest = events[1:]
    elif events:
        first = next((event for event in events if event["event"] == "call"), events[0])
        frames[0]["line"] = first["line"]
        step("line", "main starts", first["line"], {"stdout": 0, "stderr": 0,
                                                     "globals": run.get("globals")})
    for event in rest:
        if len(steps) >= MAX_STEPS - 1:
            break
        if hidden is not None:
            if event["event"] == "return" and event.get("id") == hidden:
                hidden = None
                frames.pop()
            continue
        if event["event"] == "line":
            if returned_frame is not None:
                frames.remove(returned_frame)
                returned_frame = None
            line_step(event, frames, lines, step)
            continue
        invocation = by_id.get(event["id"])
        if invocation is None:
            continue
        if returned_frame is not None:
            frames.remove(returned_frame)
            returned_frame = None
        name = invocation["function"]
        if event["event"] == "call":
            caller = frames[-1]
            caller["line"] = event["line"]
            frames.append({"function": name, "line": None,  # until its first line runs
                           "level": invocation["number"] is not None, "locals": [],
                           "returned": None, "id": invocation["id"], "done": set()})
            if invocation["id"] in folded:
                hidden = invocation["id"]
                step("call", f"{caller['function']} calls {name}, outside the exercise: "
                     "its steps are folded into this one", event["line"], event)
            else:
                step("call", f"{caller['function']} calls {name}", event["line"], event)
        else:
            frame = next((f for f in reversed(frames) if f.get("id") == invocation["id"]), None)
            if frame is None:
                continue
            frame["line"] = event["line"]
            frame["returned"] = event["returned"]
            carried = None
            at = frames.index(frame)
            caller = frames[at - 1] if at > 0 else None
            if caller is not None and event["returned"] is not None \
                    and invocation["number"] is not None:
                # The value is on its way: the caller's local takes it when
                # its line has run, at a step of its own.
                into = receiver(caller, name, lines)
                carried = {"from": name, "to": caller["function"], "value": event["returned"],
                           "into": into}
            step("return", f"{name} returns {event['returned']}", event["line"], event,
                 carried)
            returned_frame = frame
    if returned_frame is not None:
        frames.remove(returned_frame)
    loops = gdb.get("loops") or []
    held = (f", held in the loop in {loops[0]['function']} ({rules.where(loops[0]['line'])})"
            if loops else "")
    cut = len(steps) >= MAX_STEPS - 1 or len(events) >= MAX_EVENTS
    if cut:
        end = {"text": f"stopped after {MAX_STEPS:,} steps" + (held.replace(", held in", ":")
                                                              if held else ""), "status": None}
    elif run.get("fault"):
        fault = run["fault"]
        end = {"text": fault["text"] + (held if fault["kind"] == "hang" else ""),
               "status": None}
    else:
        code = run.get("exit_code")
        end = {"text": f"the program exited with status {code}", "status": code}
    if end["status"] is not None:
        frames[:] = []    # the program has ended; a hang or crash keeps its stack
    step("end", end["text"], steps[-1]["line"] if steps else None, {})
    return {"steps": steps, "end": end, "open_at": open_at(steps, outcome),
            "globals_note": globals_note(gdb)}


def globals_note(gdb):
    """What the checker's own calls of the levels, made before the run,
    changed in the file's variables, or None."""
    before = {item["name"]: item["value"] for item in gdb.get("globals_at_main") or []}
    changed = [f"{item['name']} from {before[item['name']]} to {item['value']}"
               for item in gdb["run"].get("globals") or []
               if item["name"] in before and before[item["name"]] != item["value"]]
    if not changed:
        return None
    return ("the checker's own calls of the levels, made before this run, changed "
            + and_list(changed))


def outside_the_exercise(by_id):
    """The invocations that main makes of a function of its own that is no
    level and that calls no level, however deep: the write check's helpers."""
    calls_a_level = set()
    for invocation in by_id.values():
        if invocation["number"] is None:
            continue
        parent = by_id.get(invocation["parent"])
        while parent is not None and parent["id"] not in calls_a_level:
            calls_a_level.add(parent["id"])
            parent = by_id.get(parent["parent"])
    return {invocation["id"] for invocation in by_id.values()
            if invocation["number"] is None and invocation["context"] == "main"
            and invocation["parent"] is None and invocation["id"] not in calls_a_level
            and not rules_main(invocation["function"])}


def rules_main(name):
    return re.fullmatch(r"main(\(.*\))?", name or "") is not None


def set_at(name, declared, lines, argument=False):
    """The line whose run sets the local NAME declared at line DECLARED: its
    own when the declaration gives it a value, else the first line after it
    that assigns it; None when no line does.  A parameter is set on entry
    (0)."""
    if argument:
        return 0
    if not declared or declared > len(lines):
        return None
    word = re.escape(name)
    if re.search(rf"\b{word}\s*(=(?!=)|\{{|\()", lines[declared - 1]):
        return declared
    assigns = re.compile(rf"(?<![\w.>]){word}\s*(=(?!=)|[-+*/%&|^]=|<<=|>>=|\+\+|--)"
                         rf"|(\+\+|--)\s*{word}\b")
    for number in range(declared + 1, len(lines) + 1):
        if assigns.search(lines[number - 1]):
            return number
    return None


def receiver(caller, callee, lines):
    """The local of CALLER that its line, the call of CALLEE, sets (temp =
    factorial1(), computed = factorial3()), read from the source; or None."""
    line = caller.get("line")
    text = lines[line - 1] if isinstance(line, int) and 0 < line <= len(lines) else ""
    # hw4::factorial1, factorial(int): called by its own name.
    callee = re.sub(r"\(.*", "", callee or "").split("::")[-1]
    if not callee or not re.search(rf"\b{re.escape(callee)}\s*\(", text):
        return None
    return next((item["name"] for item in caller["locals"]
                 if re.search(rf"(?<![\w.>]){re.escape(item['name'])}\s*(=(?!=)|\{{|\()", text)),
                None)


def line_step(event, frames, lines, step, text=None):
    """A step on a line: the frames as gdb saw them, matched by depth with
    the calls recorded; in each, the locals declared by its line, each not
    set until the line that sets it has run.  TEXT: what the step is called,
    when not its function and line."""
    seen = event.get("frames") or []
    if len(seen) != len(frames):
        return  # a call the recording missed: no step
    for frame, found in zip(frames, seen):
        if frame["line"] is not None and frame["line"] != found["line"]:
            frame["done"].add(frame["line"])
        frame["line"] = found["line"]
        shown = []
        for item in found["locals"]:
            declared = item.get("line")
            if declared and found["line"] and declared > found["line"]:
                continue  # not yet in scope
            setter = set_at(item["name"], declared, lines, item.get("argument", False))
            value = item["value"] if setter == 0 or setter in frame["done"] else "not set yet"
            shown.append({"name": item["name"], "value": value})
        frame["locals"] = shown
    current = frames[-1]["function"]
    step("line", text or f"{current}, line {event['line']}", event["line"], event)


def open_at(steps, outcome):
    """Where the page opens: the step where the first fault of the run
    shows, of the failed checks whose fault shows at a step of their own
    (the first of them in the table's order on one step), else the last
    step, with the first failed check; or None."""
    found = None
    for test in outcome["tests"]:
        if test["status"] != "fail":
            continue
        number = fault_step(steps, test["name"])
        if number is not None and (found is None or found["step"] is None
                                   or number < found["step"]):
            found = {"step": number, "check": test["name"]}
        elif found is None:
            found = {"step": None, "check": test["name"]}
    if found is not None and found["step"] is None:
        found["step"] = len(steps)
    return found


def fault_step(steps, name):
    """The step, from 1, where the fault of the failed check NAME shows in
    the run, or None when no one step shows it."""
    for number, step in enumerate(steps, 1):
        if name.startswith("calls-") and step["event"] == "call" and \
                step["text"].startswith(name[len("calls-"):] + " calls "):
            return number
        if name.startswith("values-") and step["event"] == "return" and \
                step["text"].startswith(name[len("values-"):] + " returns"):
            return number
        # A function that calls itself, or one that called it: the call of a
        # function that is under way already.
        if name == "no-loop" and step["event"] == "call" and \
                step["frames"][-1]["function"] in [frame["function"]
                                                   for frame in step["frames"][:-1]]:
            return number
        # What main prints shows at the step where it is written.
        if name in ("main-prints", "report-line") and number > 1 and \
                (step["stdout"], step["stderr"]) != (steps[number - 2]["stdout"],
                                                     steps[number - 2]["stderr"]):
            return number
    return None


def write_page(folder, title, source, facts, outcome):
    """DIR/NAME/report.html, where the page's module is at hand; its path."""
    try:
        import page
    except ImportError:
        return None
    files.write_file(folder, "report.html", page.report_html(document(title, source, facts,
                                                                       outcome)))
    return os.path.join(folder.path, "report.html")

