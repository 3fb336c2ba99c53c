"""The page of one submission's run: its checks, its source, and the calls
and returns of the program's own run as steps, built from the facts that
judge.py recorded (page.py draws it)."""

import os

import files
import rules

MAX_STEPS = 1000
MAX_EVENTS = 1000   # what judge.py records of a run at most


def document(title, source, facts, outcome):
    # A failed check's message without its hint, which the page shows apart.
    checks = [{"name": test["name"], "status": test["status"],
               "description": test["description"],
               "message": test.get("text") if test["status"] == "fail" else test.get("message"),
               "hint": test.get("hint"), "notes": test.get("notes") or []}
              for test in outcome["tests"]]
    return {"title": title, "source": source, "checks": checks,
            "trace": steps_of(facts, outcome)}


def steps_of(facts, outcome):
    """The run as steps: a frame appears on each call and vanishes on its
    return, each temp not set until the level below has returned."""
    gdb = facts.get("gdb") or {}
    events = gdb.get("events")
    if events is None or "run" not in gdb:
        return None
    by_id = {invocation["id"]: invocation for invocation in gdb.get("invocations", [])}
    written = gdb["run"].get("stdout") or b""

    def so_far(size):
        """What the program had written on standard output by a step, whose
        event names how much of the capture that was (None: all of it)."""
        return rules.text_of(written[:size] if isinstance(size, int) else written) or ""

    frames = [{"function": "main", "line": None, "level": True, "locals": [],
               "returned": None}]
    steps = []

    def step(event, text, line, stdout, carried=None):
        steps.append({"line": line, "event": event, "text": text, "carried": carried,
                      "frames": [dict(frame, locals=[dict(item) for item in frame["locals"]])
                                 for frame in frames],
                      "stdout": so_far(stdout), "stderr": ""})

    returned_frame = None
    # The invocations one of whose calls has returned: their temp is set.
    settled = set()
    if events:
        first = next((event for event in events if event["event"] == "call"), events[0])
        frames[0]["line"] = first["line"]
        step("line", "main starts", first["line"], 0)
    for event in events:
        if len(steps) >= MAX_STEPS - 1:
            break
        if event["event"] == "line":
            if returned_frame is not None:
                frames.remove(returned_frame)
                returned_frame = None
            line_step(event, frames, settled, step)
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
            has_temp = invocation["number"] is not None and invocation["number"] > 1
            frames.append({"function": name, "line": None,  # until its first line runs
                           "level": invocation["number"] is not None,
                           "locals": [{"name": "temp", "value": "not set yet"}] if has_temp
                           else [], "returned": None, "id": invocation["id"]})
            step("call", f"{caller['function']} calls {name}", event["line"], event["stdout"])
        else:
            frame = next((f for f in reversed(frames) if f.get("id") == invocation["id"]), None)
            if frame is None:
                continue
            frame["line"] = event["line"]
            frame["returned"] = event["returned"]
            if event["temp"] is not None and frame["locals"]:
                frame["locals"][0]["value"] = str(event["temp"])
            carried = None
            at = frames.index(frame)
            caller = frames[at - 1] if at > 0 else None
            if caller is not None and invocation["number"] is not None:
                settled.add(caller.get("id"))
            if caller is not None and caller["locals"] and event["returned"] is not None \
                    and invocation["number"] is not None:
                into = caller["locals"][0]["name"]
                caller["locals"][0]["value"] = str(event["returned"])
                carried = {"from": name, "to": caller["function"], "value": event["returned"],
                           "into": into}
            step("return", f"{name} returns {event['returned']}", event["line"],
                 event["stdout"], carried)
            returned_frame = frame
    if returned_frame is not None:
        frames.remove(returned_frame)
    run = gdb["run"]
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
    step("end", end["text"], steps[-1]["line"] if steps else None, None)
    return {"steps": steps, "end": end, "open_at": open_at(steps, outcome)}


def line_step(event, frames, settled, step):
    """A step on a line: the frames as gdb saw them, matched by depth with
    the calls recorded, a temp not set until its level's call has returned."""
    seen = event.get("frames") or []
    if len(seen) != len(frames):
        return  # a helper's frame, or a call the recording missed: no step
    for frame, found in zip(frames, seen):
        frame["line"] = found["line"]
        shown = []
        for item in found["locals"]:
            value = item["value"]
            if item["name"] in ("temp", "computed") and frame.get("id") not in settled:
                value = "not set yet"
            shown.append({"name": item["name"], "value": value})
        if shown:
            frame["locals"] = shown
    current = frames[-1]["function"]
    step("line", f"{current}, line {event['line']}", event["line"], event["stdout"])


def open_at(steps, outcome):
    """The step where the first failed check's fault shows, or None."""
    for test in outcome["tests"]:
        if test["status"] != "fail":
            continue
        name = test["name"]
        for number, step in enumerate(steps, 1):
            if name.startswith("calls-") and step["event"] == "call" and \
                    step["text"].startswith(name[len("calls-"):] + " calls "):
                return {"step": number, "check": name}
            if name.startswith("values-") and step["event"] == "return" and \
                    step["text"].startswith(name[len("values-"):] + " returns"):
                return {"step": number, "check": name}
        return {"step": len(steps), "check": name}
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

