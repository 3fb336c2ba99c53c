"""The page of one submission's run: its checks, its source, and the calls
and returns of the program's own run as steps, built from the facts that
judge.py recorded (page.py draws it)."""

import os

import files
import rules

MAX_STEPS = 1000


def document(title, source, facts, outcome):
    checks = [{"name": test["name"], "status": test["status"],
               "description": test["description"], "message": test.get("message"),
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
    frames = [{"function": "main", "line": None, "level": True, "locals": [],
               "returned": None}]
    steps = []

    def step(event, text, line, stdout, carried=None):
        steps.append({"line": line, "event": event, "text": text, "carried": carried,
                      "frames": [dict(frame, locals=[dict(item) for item in frame["locals"]])
                                 for frame in frames],
                      "stdout": stdout or "", "stderr": ""})

    returned_frame = None
    for event in events:
        if len(steps) >= MAX_STEPS - 1:
            break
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
            frames.append({"function": name, "line": None,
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
            if caller is not None and caller["locals"] and event["returned"] is not None:
                caller["locals"][0]["value"] = str(event["returned"])
                carried = {"from": name, "to": caller["function"], "value": event["returned"],
                           "into": "temp"}
            step("return", f"{name} returns {event['returned']}", event["line"],
                 event["stdout"], carried)
            returned_frame = frame
    if returned_frame is not None:
        frames.remove(returned_frame)
    run = gdb["run"]
    cut = len(steps) >= MAX_STEPS - 1 or len(events) > len(steps) + 1
    if cut:
        loops = gdb.get("loops") or []
        where = (f": the loop in {loops[0]['function']} ({rules.where(loops[0]['line'])})"
                 if loops else "")
        end = {"text": f"stopped after {MAX_STEPS:,} steps{where}", "status": None}
    elif run.get("fault"):
        end = {"text": run["fault"]["text"], "status": None}
    else:
        code = run.get("exit_code")
        end = {"text": f"the program exited with status {code}", "status": code}
    frames[:] = [] if not cut else frames
    step("end", end["text"], steps[-1]["line"] if steps else None, run.get("stdout"))
    return {"steps": steps, "end": end, "open_at": open_at(steps, outcome)}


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

