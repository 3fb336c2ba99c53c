"""The checks of the factorial exercise, each declared once.

A check is a function of the facts recorded about one submission (what the
compiler said, the program's plain runs, and what gdb saw while it ran: see
judge.py), declared with @check:

    @check("no-loop", rests_on=("levels",))
    def no_loop(facts):
        "has no loop in a level or in a function of its own that a level calls"
        ...
        return failed(message, hint)   # or passed(), or not_checked(reason)

Its id is the name in results.json, its description (the docstring) the
words of the learner's ok line.  A check that rests on another is made only
when that one holds: otherwise it is "not checked, because ..." in the words
of the failure it rests on, and never passes.  A check may also look at the
verdicts of the checks it names in `after`, to leave a fault to the check
that names it better (one fault, one FAIL).  The checks of one level are
declared once with `each`: "values-{name}" for every level from 2 up.

Everything else that lists the checks (results.json, the terminal, --list-
checks and TEACHING.md's table, the checker's own tests) takes them from
table() here.
"""

import copy
import math
import re
import signal

from limits import BUILD_SECONDS, MEMORY_BYTES, RUN_FILE_BYTES, RUN_SECONDS, SUBMISSION_SECONDS
from text import and_list, excerpt, level, shown

# Values that judge.py makes the level below return in its own calls, and
# factorialN in the second run: never a factorial.
FORCED_TOP = 7

# The ignores-input run, and the parts it changes, one at a time when the
# line changes: (words, what changes).
OTHER_ARGS = ["5", "--help"]
OTHER_ENV = {"LANG": "de_DE.UTF-8", "LC_ALL": "C.UTF-8", "N": "5", "FACTORIAL": "5",
             "TERM": "xterm-256color", "COLUMNS": "20"}
STDIN_TEXT = b"5\n120\n"
OTHER_INPUTS = [
    ("the arguments " + " ".join(OTHER_ARGS), {"args": OTHER_ARGS}),
    ("another environment (" + " ".join(f"{k}={v}" for k, v in OTHER_ENV.items()) + ")",
     {"env": OTHER_ENV}),
    ("input waiting on standard input", {"stdin_data": STDIN_TEXT}),
]


# ---------------------------------------------------------------------------
# Verdicts

class Verdict:
    def __init__(self, status, message=None, hint=None, because=None, output=None,
                 holds=False, fault=None, notes=(), seen=False):
        self.status = status      # pass, fail, error (not checked)
        # An error that was checked, whose fault another check's FAIL names
        # (a line wrong by the value a level gives): not "not checked".
        self.seen = seen
        self.message = message
        self.hint = hint
        # The words a check that rests on this one gives as its reason.
        self.because = because or message
        self.output = output
        # A failure after which the checks that rest on it can still be made
        # (a line right but for its value).
        self.holds = holds or status == "pass"
        # The hang, crash or loop that this check reported, for the checks
        # whose failure it explains.
        self.fault = fault
        self.notes = list(notes)


def passed(output=None, notes=()):
    return Verdict("pass", output=output, notes=notes)


def failed(message, hint=None, because=None, **more):
    return Verdict("fail", message, hint, because, **more)


def not_checked(reason, **more):
    return Verdict("error", reason, **more)


# ---------------------------------------------------------------------------
# The declarations

class Check:
    def __init__(self, template, function, rests_on, after, each):
        self.template = template
        self.function = function
        self.rests_on = rests_on
        self.after = after
        self.each = each


DECLARED = []

# What each of the `each` values ranges over, for a chain of TOP levels.
EACH = {
    None: lambda top: [None],
    "level": lambda top: range(1, top + 1),
    "upper": lambda top: range(2, top + 1),
    "down": lambda top: range(top, 0, -1),
    "upper-down": lambda top: range(top, 1, -1),
}


def check(template, rests_on=(), after=(), each=None):
    def declare(function):
        DECLARED.append(Check(template, function, rests_on, after, each))
        return function
    return declare


def words(top, number=None):
    """The names a check's id, description and premises are written with."""
    names = [level(n) for n in range(1, top + 1)]
    found = {"top": level(top), "levels": and_list(names)}
    if number is not None:
        found.update(name=level(number), number=number, below=level(number - 1))
    return found


class Entry:
    """One check of the table, for one chain length."""

    def __init__(self, declared, top, number):
        self.declared = declared
        self.number = number
        given = words(top, number)
        self.id = declared.template.format(**given)
        self.description = " ".join(declared.function.__doc__.split()).format(**given)
        self.rests_on = expand(declared.rests_on, top, number)
        self.after = expand(declared.after, top, number)


def expand(names, top, number):
    """The ids that NAMES stand for: "values-{name}" in a check of one level
    is that level's; in any other, every level's."""
    ids = []
    for name in names:
        if "{" not in name or number is not None:
            ids.append(name.format(**words(top, number)))
        else:
            ids += [name.format(**words(top, n)) for n in range(1, top + 1)]
    return list(dict.fromkeys(ids))


def table(top):
    """Every check for a chain of TOP levels, in the order they are reported."""
    return [Entry(declared, top, number) for declared in DECLARED
            for number in EACH[declared.each](top)]


# Premises that are not checks: what a check needs of the gdb session.
SESSION = ("debugger", "started", "ran")


# The checks that no run of the program makes: the machine's trouble leaves
# their verdicts as they are.
STATIC_CHECKS = ("compiles", "iso-cpp")


def judge(facts, top):
    """Every check's verdict, by id, in the order of the table, from FACTS
    alone (which are left as they are)."""
    trouble = machine_trouble(facts)
    verdicts = judged(facts, top)
    if trouble:
        # What a step cut short by the machine showed is no verdict on the
        # program: every check that it did not pass is not made.
        verdicts = {check_id: verdict if verdict.status == "pass" or check_id in STATIC_CHECKS
                    else not_checked(trouble) for check_id, verdict in verdicts.items()}
    return verdicts


# A run's status when a limit of the checker's stopped it: the time or the
# output it used up was its own.
LIMIT_STATUSES = (128 + signal.SIGXCPU, 128 + signal.SIGXFSZ)


def machine_trouble(facts):
    """Why this machine could not finish the check, through no fault of the
    program, or None:
    - gdb could not start the program, which had not used its time (gdb's
      own error; a start the watchdog stopped is a hang);
    - what was left of the submission's deadline cut a step short, that a
      busy machine had spent: the program reached no limit of its own in
      any step (a run's time, a call's), and the step cut short was not
      mostly its own time.  A program that hangs reaches its own limit in
      an earlier step, and the deadline's cut of the later ones is then its
      own doing."""
    session = facts.get("gdb") if isinstance(facts.get("gdb"), dict) else {}
    started = session.get("started")
    # Inside the exercise's ring, nothing of the program's own runs before
    # main: a start that did not reach it was the machine's.
    ring = isinstance(facts.get("compile"), dict) and not facts["compile"].get("ring_off")
    if isinstance(started, dict) and (started.get("kind") == "gdb" or ring):
        return (f"gdb could not bring the program to main's first line on this machine: "
                f"{started_text(started, session.get('deadline_total'))}")
    cut, own_limit = [], False
    for name, words in (("plain", "the program's run"), ("other", "its run with other input")):
        run = facts.get(name)
        if not isinstance(run, dict):
            continue
        if run.get("timed_out") and run.get("deadline"):
            cut.append(words)
        elif run.get("timed_out") or run.get("status") in LIMIT_STATUSES:
            own_limit = True
    faults = [(started, "its start under gdb")] if isinstance(started, dict) else []
    for number, fault in sorted((session.get("broken") or {}).items()):
        faults.append((fault, f"a call of {level(int(number))}"))
    for call in session.get("calls") or []:
        if isinstance(call, dict):
            faults.append((call.get("fault"), "a call of a level"))
    for part, words in (("run", "its run under gdb"), ("forced_run", "its second run")):
        if isinstance(session.get(part), dict):
            faults.append((session[part].get("fault"), words))
    for fault, words in faults:
        if isinstance(fault, dict) and fault.get("kind") == "limit":
            own_limit = True
        if not isinstance(fault, dict) or fault.get("kind") != "hang":
            continue
        if not fault.get("cut") or (fault.get("own") or 0) >= (fault.get("seconds") or 0) / 2:
            own_limit = True
        else:
            cut.append(words)
    if cut and not own_limit:
        total = session.get("deadline_total") or facts.get("deadline_total") or SUBMISSION_SECONDS
        return (f"the {total:g} s that one submission's check may take ran out before "
                f"{cut[0]} was done, on a machine too busy to give the program its time")
    return None


def judged(facts, top):
    facts = worded(facts)
    entries = {entry.id: entry for entry in table(top)}
    verdicts = {}
    making = set()

    def verdict(check_id):
        if check_id in verdicts:
            return verdicts[check_id]
        if check_id in making:
            raise RuntimeError(f"the checks {sorted(making)} rest on each other")
        making.add(check_id)
        entry = entries[check_id]
        result = None
        for premise in entry.rests_on:
            reason = session_reason(facts, premise) if premise in SESSION else None
            if premise not in SESSION and premise in entries:
                held = verdict(premise)
                if not held.holds:
                    reason = held.because
            if reason:
                result = not_checked(reason)
                break
        for other in entry.after:
            if other in entries:
                verdict(other)
        if result is None:
            view = Facts(facts, top, {name: verdicts[name] for name in entry.after
                                      if name in verdicts})
            arguments = () if entry.number is None else (entry.number,)
            try:
                result = entry.declared.function(view, *arguments)
            except Exception as error:  # a fault of the checker's is never a pass
                result = not_checked(f"the checker could not make this check "
                                     f"({type(error).__name__}: {error})")
        making.discard(check_id)
        verdicts[check_id] = result
        return result

    return {check_id: verdict(check_id) for check_id in entries}


class Facts:
    """What a check reads: the facts, and the verdicts of the checks it
    declared in `after`."""

    def __init__(self, facts, top, verdicts):
        self.facts = facts
        self.top = top
        self.verdicts = verdicts
        self.gdb = facts.get("gdb") or {}

    def __getitem__(self, key):
        return self.facts[key]

    def get(self, key, default=None):
        return self.facts.get(key, default)


# ---------------------------------------------------------------------------
# The words for what gdb recorded: judge.py records what happened (a fault's
# kind, its level and line, the signal, the time it was given), and the
# sentences a learner reads are made here.

SIGNAL_WORDS = {
    "SIGSEGV": "segmentation fault",
    "SIGBUS": "bus error",
    "SIGFPE": "arithmetic error, such as a division by zero",
    "SIGILL": "illegal instruction",
    "SIGABRT": "abort",
    "SIGTRAP": "trap",
    "SIGSYS": "bad system call",
}
# Signals that the checker's own limits send: the driver reports what they
# cut short, and the program has not crashed.
LIMIT_WORDS = {
    "SIGXFSZ": "the program's output outgrew the checker's limit on its size",
    "SIGXCPU": "the program used up the checker's limit on processor time",
}


def within(seconds, cut, total=None):
    """The time a call or a run under gdb was given, in words: SECONDS, or
    what was left of the submission's deadline of TOTAL seconds."""
    if not cut:
        return f"{seconds:g} s"
    # No figure of what was left, which differs from run to run.
    return (f"what was left of the {total or SUBMISSION_SECONDS:g} s that one submission's "
            "check may take")


def fault_text(fault, total=None):
    """A fault that judge.py recorded, in words; TOTAL, the deadline that
    cut it short, if one did."""
    kind, name = fault.get("kind"), fault.get("level")
    at = f" at {where(fault['line'])}" if fault.get("line") else ""
    if kind == "runaway":
        if fault.get("itself"):
            return f"{fault['who']} calls itself without end"
        return (f"{name} makes more than {fault.get('calls')} calls of the program's own "
                f"functions (the last of {fault['who']})")
    if kind == "hang":
        return f"{name} did not finish within {within(fault['seconds'], fault.get('cut'), total)}"
    if kind == "exit":
        if fault.get("killed"):
            return "the program was killed before it ended"
        code = fault.get("code")
        status = f" with status {code}" if code is not None else ""
        return f"the program ended{status} while {name} was running: a level must return its value"
    if kind == "limit":
        return LIMIT_WORDS.get(fault.get("signal"), f"the program was stopped by {fault.get('signal')}")
    if kind == "crash":
        signal_name = fault.get("signal")
        return f"{name} crashes{at} ({SIGNAL_WORDS.get(signal_name, signal_name)})"
    if kind == "exception":
        return f"{name} throws an exception that nothing catches"
    if kind == "error" and fault.get("forcing"):
        return f"gdb could not make {fault['forcing']} return: {fault.get('said')}"
    if kind == "error":
        return f"gdb could not call {name}: {fault.get('said')}"
    if kind == "after":
        return f"{fault_text(fault['first'], total)}, before this could be checked"
    if kind == "not-started":
        return started_text(fault["started"], total)
    return fault.get("text") or f"{name} stopped short ({kind})"


def started_text(started, total=None):
    """Why gdb could not bring the program to main's first line, in words."""
    kind = started.get("kind")
    if kind == "address":
        return f"the stub's address {started['address']!r} has characters gdb would misread"
    if kind == "hang":
        return (f"the program did not reach main within "
                f"{within(started['seconds'], started.get('cut'), total)} (a global's constructor "
                "may hang)")
    if kind == "gdb":
        return f"gdb could not start the program: {started.get('said')}"
    if kind == "ended":
        return "the program ended before main's first line"
    return "the program stopped before main's first line (see the gdb log)"


def gone_text(gone, total=None):
    """Why the program was gone before its own run, in words."""
    fault = gone.get("fault")
    if fault is None:
        return "the program ended early"
    if fault.get("kind") == "exit":
        return fault_text(fault, total)
    return f"{fault_text(fault, total)}, and the program had to be killed"


UNREADABLE = {"debug-information": "gdb could not read the program's debug information",
              "code": "gdb could not read the program's machine code"}
# What kind of state a variable keeps, in words.
STATE_WORDS = {"global": "a global variable", "static": "a static variable",
               "thread-local": "a thread-local variable"}


def worded(facts):
    """FACTS, as a copy, with the words of every fault and reason that gdb's
    session recorded (each fault's "text"): what the checks and the page
    read."""
    facts = dict(facts)
    session = facts.get("gdb")
    if not isinstance(session, dict):
        return facts
    session = copy.deepcopy(session)
    facts["gdb"] = session
    faults = list((session.get("broken") or {}).values())
    for part in ("run", "forced_run"):
        if isinstance(session.get(part), dict):
            faults.append(session[part].get("fault"))
    faults += [call.get("fault") for call in session.get("calls") or []
               if isinstance(call, dict)]
    total = session.get("deadline_total")
    for fault in faults:
        if isinstance(fault, dict) and "text" not in fault:
            fault["text"] = fault_text(fault, total)
    if isinstance(session.get("started"), dict):
        session["started"] = started_text(session["started"], total)
    run = session.get("run")
    if isinstance(run, dict) and isinstance(run.get("gone"), dict):
        run["gone"] = gone_text(run["gone"], total)
    if session.get("unreadable") in UNREADABLE:
        session["unreadable"] = UNREADABLE[session["unreadable"]]
    for item in session.get("state") or []:
        if isinstance(item, dict) and item.get("kind") in STATE_WORDS:
            item["kind"] = STATE_WORDS[item["kind"]]
    for item in (session.get("state") or []) + (session.get("loops") or []):
        if isinstance(item, dict) and item.get("defined_in"):
            item["function"] = f"a function defined in {item['defined_in']}"
    return facts


# ---------------------------------------------------------------------------
# What the session's facts say, for several checks

def session_reason(facts, premise):
    """Why the gdb session gives no facts for a check, or None."""
    gdb = facts.get("gdb")
    if premise == "debugger":
        if facts.get("session_trouble"):
            return facts["session_trouble"]
        if gdb is None:
            return "the checker's debugger session gave no facts (see gdb.log)"
        if gdb.get("unreadable"):
            return gdb["unreadable"]
        return None
    reason = session_reason(facts, "debugger")
    if reason:
        return reason
    if gdb.get("started"):
        return gdb["started"]
    if "run" not in gdb:
        return "gdb could not start the program"
    if premise == "ran" and not gdb["run"].get("ran"):
        return gdb["run"].get("gone") or "the program could not be run on from main's first line"
    if premise == "ran":
        return run_differs(facts)
    return None


def run_differs(facts):
    """Why the program's run under the checks is not the run it makes alone:
    it printed otherwise (a program that finds the debugger, or writes into
    its connection), or None."""
    plain, run = facts.get("plain"), facts["gdb"]["run"]
    if plain is None or run.get("stdout") is None or plain["timed_out"] or run.get("fault") \
            or plain["stdout_size"] > 1 << 15:
        return None
    alone, under = text_of(plain["stdout"]), text_of(run["stdout"])
    if alone != under:
        return (f"the program did otherwise under the checks than alone: it printed "
                f"{shown(under, 80)} under them, {shown(alone, 80)} alone")
    return None


def text_of(printed):
    """What a program printed (bytes), as text; None stays None."""
    if isinstance(printed, (bytes, bytearray)):
        return bytes(printed).decode("utf-8", errors="replace")
    return printed


def where(line):
    return f"main.cpp:{line}"


def times_text(count):
    return {1: "once", 2: "twice"}.get(count, f"{count} times")


def factorial(number):
    return math.factorial(number)


class Invocations:
    """The calls of the submission's own functions that gdb recorded, as a
    tree: who called whom, what each returned, what its temp held."""

    def __init__(self, gdb):
        self.all = [dict(invocation, children=[]) for invocation in gdb.get("invocations", [])]
        by_id = {invocation["id"]: invocation for invocation in self.all}
        for invocation in self.all:
            parent = by_id.get(invocation["parent"])
            invocation["parent"] = parent
            if parent is not None:
                parent["children"].append(invocation)
        self.by_id = by_id

    def of(self, number, contexts=("gdb", "main")):
        return [inv for inv in self.all if inv["number"] == number and inv["forced"] is None
                and inv["complete"] and inv["context"] in contexts]


def level_children(invocation):
    """The levels it calls, directly or through functions of its own that
    are not levels."""
    found = []
    for child in invocation["children"]:
        if child["number"] is not None:
            found.append(child)
        else:
            found += level_children(child)
    return found


def level_parent(invocation):
    parent = invocation["parent"]
    while parent is not None and parent["number"] is None:
        parent = parent["parent"]
    return parent


def invocations(facts):
    if "_invocations" not in facts.facts:
        facts.facts["_invocations"] = Invocations(facts.gdb)
    return facts.facts["_invocations"]


def broken(facts, number):
    """The hang, crash or runaway calls of a level in gdb's calls, or None."""
    return facts.gdb.get("broken", {}).get(str(number))


def loop_of(facts, number):
    loops = [loop for loop in facts.gdb.get("loops", []) if loop["level"] == number]
    return where(loops[0]["line"]) if loops else None


def uncalled_reason(facts, name):
    run = facts.gdb.get("run", {})
    return run.get("gone") or f"gdb could not call {name}"


def state_found(facts):
    return bool(facts.gdb.get("state"))


def static_in(facts, number):
    """The first variable of a level that no-state names, in words, or None."""
    for item in facts.gdb.get("state", []):
        if item["level"] == number:
            return f"{item['name']} in {level(number)} is {item['kind']} ({where(item['line'])})"
    return None


def warning_in(facts, kind, function):
    """The compiler's warning of KIND in FUNCTION, or None."""
    for warning in facts.get("compile", {}).get("warnings", []):
        if warning["kind"] == kind and warning["function"] == function:
            return warning
    return None


def report_broken(fault, loop, facts):
    """A level that hangs, crashes or runs away: the first check of it says
    so, unless another check already names the fault."""
    errors = facts["plain"]["stderr"]
    if fault["kind"] == "exception" and b"terminate called" in errors:
        # What the exception said is on the plain run's standard error.
        fault = dict(fault, kind="crash", text=f"{fault['text']}: {shown(errors)}")
    if fault["kind"] == "hang" and loop:
        return not_checked(f"{fault['text']}, held in its loop ({loop})",
                           fault=dict(fault, kind="hang"))
    if fault["kind"] in ("runaway", "error", "limit", "after"):
        return not_checked(fault["text"])
    kind = fault["kind"] if fault["kind"] in ("hang", "crash") else "crash"
    return failed(fault["text"], fault=dict(fault, kind=kind))


# ---------------------------------------------------------------------------
# The plain runs, outside gdb

def expected_levels(expected):
    found = re.match(rb"The factorial of (\d+) ", expected)
    return found.group(1) if found else None


def signal_name(number):
    named = {signal.SIGSEGV: "segmentation fault", signal.SIGABRT: "abort",
             signal.SIGFPE: "arithmetic error", signal.SIGKILL: "a kill",
             signal.SIGBUS: "bus error", signal.SIGILL: "illegal instruction"}
    name = signal.Signals(number).name
    return f"{name} ({named[number]})" if number in named else name


def size_text(size):
    return f"{size / (1 << 30):.1f} GiB" if size >= 1 << 30 else f"{size >> 20} MB"


def seconds_of(seconds):
    """A time limit as a message gives it: "5 s", "2.5 s"."""
    return f"{seconds:g} s"


def time_allowed(step, limit):
    """The time a step was given, in words: its own (LIMIT where the facts
    do not say), or what was left of the submission's deadline when that
    was less."""
    if not step.get("deadline"):
        return seconds_of(step.get("seconds", limit))
    # No figure of what was left, which differs from run to run.
    return (f"what was left of the {seconds_of(step.get('deadline_total', SUBMISSION_SECONDS))} "
            "that one submission's check may take")


def flood_of(run):
    """The stream that one run filled up to the limit on what it may print,
    in words, and what it began with; or None."""
    sizes = {"stdout": run.get("stdout_size") or 0, "stderr": run.get("stderr_size") or 0}
    if max(sizes.values()) < RUN_FILE_BYTES and run["status"] != 128 + signal.SIGXFSZ:
        return None
    stream = max(sizes, key=lambda name: (sizes[name], name == "stdout"))
    words = {"stdout": "standard output", "stderr": "standard error"}[stream]
    return words, run[stream]


def line_fault(facts, run, expected):
    """What is wrong with one run of the program, as (message, hint, kind),
    or None when it printed EXPECTED, alone, and exited 0."""
    printed, status, errors = run["stdout"], run["status"], run["stderr"]
    if run["timed_out"]:
        return (f"the program did not finish within {time_allowed(run, RUN_SECONDS)}"
                + (f"; it printed {shown(printed)}" if printed else ""), None, "hang")
    flooded = flood_of(run)
    if flooded:
        stream, began = flooded
        return (f"the program printed more than {RUN_FILE_BYTES >> 20} MiB on {stream}, the "
                f"checker's limit of what one run may print, where one line is expected; it "
                f"began with \"{excerpt(began, 60)}\"", None, "flood")
    if status > 128 and status - 128 in signal.valid_signals():
        needed = facts.get("program_memory") or 0
        if facts.get("memory_limit") and needed > MEMORY_BYTES:
            return (f"the program needs {size_text(needed)} of memory for its variables "
                    f"before main starts, more than the checker's limit of "
                    f"{size_text(MEMORY_BYTES)}: it was stopped at its start",
                    "a level needs no array: each one keeps a single int", "crash")
        said = f", after writing {shown(errors)} on standard error" if errors else ""
        return (f"the program was killed by {signal_name(status - 128)}"
                + (f" after printing {shown(printed)}" if printed else "") + said,
                None, "crash")
    if printed != expected:
        if errors and expected.rstrip(b"\n") in errors:
            return ((f"printed {shown(printed)} on standard output" if printed else
                     "printed nothing on standard output")
                    + f" and wrote the line on standard error ({shown(errors)}), expected "
                    f"{shown(expected)} on standard output",
                    "write the line to std::cout, not std::cerr", "stderr-line")
        return (f"printed {shown(printed)}, expected {shown(expected)}",
                line_hint(facts, printed, expected), "line")
    if status != 0:
        return (f"printed the line but exited with status {status}, expected 0", None,
                "status")
    if errors:
        return (f"wrote {shown(errors)} on standard error, where nothing is expected",
                "the report line is the program's only output", "stderr")
    return None


def input_fault(facts, other, plain):
    """What is wrong with the run OTHER, given other input, against the plain
    run PLAIN: line_fault's, but for what it writes on standard error where
    the plain run writes there too, which is no-stderr's, whatever the input."""
    fault = line_fault(facts, other, plain["stdout"])
    if fault and fault[2] == "stderr" and plain["stderr"]:
        return None
    return fault


def other_env_words(key):
    return f"another environment ({key}={OTHER_ENV[key]})"


def other_chain(printed, expected):
    """The length of the chain whose right line PRINTED is, where the
    expected line is one of another chain; else None."""
    other = re.fullmatch(rb"The factorial of (\d+) == (\d+) \(should be (\d+)\)\n", printed)
    if other and other.group(1) != expected_levels(expected) \
            and int(other.group(2)) == int(other.group(3)) == factorial(
                min(int(other.group(1)), 20)):
        return int(other.group(1))
    return None


def line_hint(facts, printed, expected):
    if printed + b"\n" == expected:
        return "the line must end with a newline"
    if printed.replace(b"\r\n", b"\n") == expected:
        return "the line must end with \\n alone, not \\r\\n"
    if expected in printed:
        return "print the report line alone: nothing before or after it"
    if other_chain(printed, expected):
        return facts["expect_label"]
    return None


def other_value(printed, expected):
    """The value in a line that is the expected one but for its value, or
    None."""
    found = re.match(r"(.* == )(-?\d+)( .*)$", expected.decode(), re.S)
    if not found:
        return None
    pattern = re.escape(found.group(1)) + r"(-?\d+)" + re.escape(found.group(3))
    value = re.fullmatch(pattern.encode(), printed, re.S)
    return value.group(1).decode() if value else None


def expected_bytes(facts):
    return facts["expected"].encode()


# ---------------------------------------------------------------------------
# The checks, in the order they are reported

@check("compiles")
def compiles(facts):
    """main.cpp compiles"""
    built = facts["compile"]
    if built["status"] == "ok":
        return passed()
    if built["status"] == "timeout":
        message = f"main.cpp did not compile within {time_allowed(built, BUILD_SECONDS)}"
    else:
        message = "main.cpp does not compile: " + excerpt(built["first_error"], 300)
    hint = None
    if built["status"] == "failed" and "[-Wpedantic]" in built["first_error"]:
        hint = "the exercise is ISO C++17, which the checker compiles with -pedantic-errors: " \
               "a GNU extension is refused"
    return failed(message, hint, because="main.cpp does not compile",
                  output=excerpt(built["said"]) or None)


# Findings of the ring named in a message, the rest counted.
RING_SHOWN = 3


@check("iso-cpp", rests_on=("compiles",))
def iso_cpp(facts):
    """is written in the exercise's own part of C++ alone (TEACHING.md lists
    it), with no line marker (#line)"""
    built = facts["compile"]
    found = [item for item in built.get("ring", [])]
    named = {"#line": "a line marker (#line), which makes code look like another file's",
             "asm": "asm, assembler, code that no debug information describes"}
    for item in built.get("constructs", []):
        words = named[item["construct"]]
        if not any(item["line"] == other["line"] and other["kind"] == "assembler"
                   for other in found) or item["construct"] != "asm":
            found.append({"kind": "assembler" if item["construct"] == "asm" else "line-marker",
                          "line": item["line"], "words": words,
                          "hint": "take it out: every level is plain C++"})
    if not found:
        return passed()
    found.sort(key=lambda item: (item["line"] is None, item["line"] or 0))
    items = [(f"{where(item['line'])}: " if item["line"] else "") + item["words"]
             for item in found[:RING_SHOWN]]
    more = len(found) - RING_SHOWN
    text = "; ".join(items) + (f"; and {more} more" if more > 0 else "")
    first = items[0]
    return failed(f"{text}: outside the exercise's part of C++, where the checks cannot vouch "
                  "for what they see, so nothing was run", found[0]["hint"],
                  because=f"{first}, outside the exercise's part of C++ (iso-cpp)")


@check("report-line", rests_on=("compiles", "iso-cpp"),
       after=("no-loop", "values-factorial1", "values-{name}", "main-prints",
              "temp-{name}"), each=None)
def report_line(facts):
    """prints the report line and exits with status 0"""
    run = facts["plain"]
    expected = expected_bytes(facts)
    output = excerpt(run["stdout"]) or None
    fault = line_fault(facts, run, expected)
    if fault is None or fault[2] == "stderr":
        return passed(output)
    message, hint, kind = fault
    value = other_value(run["stdout"], expected) if kind == "line" else None
    # A line as it should be but for the value, which the levels may
    # explain: the runs with other input are still compared with it.
    holds = value is not None and not run["stderr"] and run["status"] == 0
    explained = explained_by(facts, kind, value if holds else None)
    if explained and holds:
        # Checked, and wrong, but the fault is the level's, whose FAIL names
        # it: the line says what it saw and is no second FAIL.
        wanted = re.search(r" == (-?\d+)", expected.decode()).group(1)
        return Verdict("error", f"it printed {value} where {wanted} was expected, "
                       f"which {explained}", output=output, holds=holds, seen=True)
    if explained:
        return not_checked(explained, output=output, holds=holds)
    return failed(message, hint, because="report-line failed: the program does not "
                  "print the line even without them", output=output, holds=holds)


def explained_by(facts, kind, value):
    """The failure of a check on the levels that explains the report line's
    fault: a value one of them gives, or a level's hang, crash or loop."""
    checks = facts.verdicts
    if value is not None:
        for check_id, verdict in checks.items():
            if verdict.status == "fail" and (
                    check_id.startswith(("values-", "main-prints")) or
                    (verdict.fault and verdict.fault["kind"] == "uninitialised")):
                return f"follows from this: {verdict.message}"
    kinds = {"hang": ("hang", "loop"), "crash": ("crash",)}.get(kind, ())
    if not any(verdict.status == "fail" for verdict in checks.values()):
        return None
    for verdict in checks.values():
        fault = verdict.fault
        if fault and fault["kind"] in kinds and verdict.status in ("fail", "error") \
                and (re.fullmatch(r"factorial\d+", str(fault["level"])) or verdict.status == "fail"):
            return fault["text"]
    return None


@check("ignores-input", rests_on=("report-line",), after=("report-line", "temp-{name}"))
def ignores_input(facts):
    """prints the same line with arguments, another environment and input
    waiting, and leaves standard input unread"""
    plain, other = facts["plain"], facts["other"]
    output = excerpt(other["stdout"]) or None
    for verdict in facts.verdicts.values():
        if verdict.fault and verdict.fault["kind"] == "uninitialised":
            return not_checked(verdict.message, output=output)
    fault = input_fault(facts, other, plain)
    if fault:
        message, hint, _ = fault
        culprit = facts.get("other_culprit") or \
            "arguments and another environment"
        return failed(f"with {culprit}, the program {message.removeprefix('the program ')}",
                      hint if hint and not hint.startswith(("if you", "the expected")) else None,
                      output=output)
    if other["stdin_read"]:
        return failed(f"read {other['stdin_read']} of the {len(STDIN_TEXT)} bytes waiting on "
                      "standard input, which it must leave unread",
                      "the program takes no input: it computes 3! through its levels"
                      if facts.top == 3 else None, output=output)
    return passed(output)


@check("no-stderr", rests_on=("compiles", "iso-cpp"), after=("report-line",))
def no_stderr(facts):
    """writes nothing on standard error"""
    run = facts["plain"]
    if not run["stderr"]:
        return passed()
    if run["timed_out"] or run["status"] > 128 or \
            line_fault(facts, run, expected_bytes(facts))[2] == "stderr-line":
        # What it wrote there is the fault that the report line names.
        return not_checked("what it wrote there belongs to the report line's fault "
                           "(report-line)")
    return failed(f"wrote {shown(run['stderr'])} on standard error, where nothing is expected",
                  "the report line is the program's only output")


@check("reads-nothing", rests_on=("compiles", "iso-cpp", "started"))
def reads_nothing(facts):
    """reads no environment variable and opens no file"""
    found = facts.gdb.get("inputs", [])
    if not found:
        run = facts.gdb.get("run", {})
        if not run.get("ran"):
            return not_checked(session_reason(facts.facts, "ran"))
        return passed()
    items = []
    for item in found[:5]:
        named = shown(item["named"], 60) if item.get("named") is not None else "something"
        called = re.split(r"[<(]", item["called"], maxsplit=1)[0]
        if called.endswith("getenv"):
            items.append(f"{item['function']} reads the environment variable {named} with "
                         f"{called} ({where(item['line'])})")
        else:
            items.append(f"{item['function']} opens {named} with {called} "
                         f"({where(item['line'])})")
    return failed(f"{and_list(items)}: the program takes no input, so it reads no environment "
                  "variable and opens no file", "nothing from outside the program is needed: "
                  "its levels compute the value")


def levels_text(top):
    if top <= 5:
        return and_list(level(n) for n in range(1, top + 1))
    return f"factorial1 ... {level(top)}"


def join_reason(short, rest):
    """'factorial2 is static' and 'a level must ...' -> one sentence."""
    if rest.startswith("("):
        return f"{short} {rest}"
    if rest.startswith("and "):
        return f"{short}, {rest}"
    return f"{short}: {rest}"


def level_statements(faults, top):
    """Each fault of the levels in words, short (what the program does) and
    long (and what the exercise asks instead), and a hint."""
    if any(kind == "no-main" for kind, _, _ in faults):
        return [("gdb finds no main with debug information",
                 "gdb finds no main with debug information in the program: it must be "
                 "built with -g from the submission's own file")], None
    missing = [n for kind, _, n in faults if kind == "missing"]
    if len(missing) == top:
        return [("the program defines no level",
                 f"the program defines no level: expected {levels_text(top)}")], None
    groups = {}
    for kind, detail, number in faults:
        groups.setdefault((kind, detail), []).append(number)
    parts, hint = [], None
    for (kind, detail), numbers in groups.items():
        names = and_list(level(n) for n in numbers)
        many = len(numbers) > 1
        be = "are" if many else "is"
        if kind == "missing":
            present = [level(n) for n in range(1, top + 1) if n not in numbers]
            short = f"{names} {be} missing"
            parts.append((short, f"the program defines {and_list(present)}: {short}"))
        elif kind == "static":
            parts.append((f"{names} {be} static", "a level must be visible to the whole program"))
        elif kind == "anonymous":
            parts.append((f"{names} {be} in an anonymous namespace",
                          "a level must be visible to the whole program"))
        elif kind == "namespace":
            parts.append((f"{names} {be} inside namespace {detail}",
                          "a level must be a free function at global scope"))
            hint = f"take the levels out of namespace {detail}"
        elif kind == "member":
            parts.append((f"{names} {be} {'members' if many else 'a member'} of {detail}",
                          "a level must be a free function at global scope"))
        elif kind == "params":
            parts.append((f"{names} {'take' if many else 'takes'} parameters",
                          f"({detail}): a level takes none"))
        elif kind == "result":
            parts.append((f"{names} {'return' if many else 'returns'} {detail}",
                          "a level returns int"))
        elif kind == "constexpr":
            parts.append((f"{names} {be} constexpr",
                          f"and the compiler computed {'their values' if many else 'its value'}"
                          " while building the program: a level must run when the program runs"))
            hint = f"remove constexpr from {names}"
        elif kind == "extra":
            parts.append((f"the program defines {detail} too",
                          f"the exercise has {levels_text(top)}"))
        elif kind == "main-params":
            parts.append(("main takes parameters", f"({detail}): it must take none"))
    return [(short, full if short in full else join_reason(short, full))
            for short, full in parts], hint


def defined_chain(faults, extra):
    """The length of the chain that the program defines whole, factorial1 ...
    factorialM, where that is all that is wrong; else None."""
    if not faults or any(kind not in ("missing", "extra") for kind, _, _ in faults):
        return None
    missing = {number for kind, _, number in faults if kind == "missing"}
    top = max([number for _, _, number in faults] + list(extra), default=0)
    defined = {n for n in range(1, top + 1) if n not in missing} | set(extra)
    length = max(defined, default=0)
    return length if length and defined == set(range(1, length + 1)) else None


@check("levels", rests_on=("compiles", "iso-cpp", "debugger"))
def levels(facts):
    """defines {levels}, each a free function at global scope with external
    linkage, no parameters and an int result, run when the program runs;
    main takes no parameters"""
    found = facts.gdb["levels"]
    faults = [tuple(fault) for fault in found["faults"]]
    if not faults:
        return passed()
    parts, hint = level_statements(faults, facts.top)
    chain = defined_chain(faults, found["extra"])
    other = other_chain(facts["plain"]["stdout"], expected_bytes(facts))
    if chain is not None and chain == other:
        return not_checked(f"the program's line and levels are those of a chain of {other}, "
                           f"and the expected line is one of {facts.top} (report-line)")
    # Levels out of sight of the rest of the program (static, in a namespace),
    # an extra level or a main with parameters are still a chain that gdb can
    # call: the checks of its values, calls and temps are made all the same.
    holds = bool(found.get("callable")) and all(kind in SEEN_FAULTS for kind, _, _ in faults)
    return failed("; ".join(full for _, full in parts), hint,
                  because=and_list(short for short, _ in parts), holds=holds)


# The faults of the levels after which gdb still calls each level by its name.
SEEN_FAULTS = ("static", "anonymous", "namespace", "extra", "main-params")


@check("no-state", rests_on=("compiles", "iso-cpp", "debugger"))
def no_state(facts):
    """keeps no global, static or thread-local variable"""
    if not facts.gdb.get("debug_info"):
        return not_checked("gdb finds no debug information for main")
    found = facts.gdb.get("state", [])
    unseen = facts.get("compile", {}).get("writable", [])
    if not found and unseen:
        # Nothing the debug information describes, yet writable data.
        return failed(f"the compiled program keeps {and_list(unseen[:5])} in its writable data, "
                      "which no variable of main.cpp's debug information names: it must keep no "
                      "state", "keep each value in a local variable of the function that needs it")
    if not found:
        return passed()
    items = [f"{item['name']}, {item['kind']}"
             + (f" in {item['function']}" if item["function"] else "")
             + f" ({where(item['line'])})" for item in found]
    if any(item["function"] for item in found):
        hint = "drop static: a local variable is made anew on every call"
    else:
        hint = "keep each value in a local variable of the function that needs it"
    return failed(f"the program keeps state in {and_list(items)}: it must keep none, so that "
                  "each level's value comes from the level below alone", hint)


@check("no-loop", rests_on=("levels",))
def no_loop(facts):
    """has no loop in a level or in a function of its own that a level calls,
    and no recursion"""
    texts = []
    covered = set()
    for item in sorted(facts.get("compile", {}).get("recursion", []),
                       key=lambda item: item["line"] or 0):
        if item["function"] not in covered:
            covered.update(item["members"])
            texts.append(item["words"])
    for loop in facts.gdb.get("loops", []):
        if loop["own"]:
            texts.append(f"the loop is in {level(loop['level'])} ({where(loop['line'])})")
        else:
            texts.append(f"the loop is in {loop['function']} ({where(loop['line'])}), "
                         f"which {level(loop['level'])} calls")
    if not texts:
        return passed()
    if not facts.gdb.get("loops"):
        return failed("; ".join(texts) + ": the chain spells the recursion out by hand, one "
                      "level at a time, and no function calls itself",
                      "call the level below once, keep its value in temp and return your "
                      "level's number times temp; print \"(should be 6)\" as fixed text")
    first = facts.gdb["loops"][0]
    return failed("; ".join(texts) + ": each level makes one step of the chain, without a loop",
                  "call the level below once, keep its value in temp and return your level's "
                  "number times temp",
                  fault={"kind": "loop", "text": texts[0], "level": level(first["level"])})


def gdb_calls(facts, number, forced="any"):
    return [call for call in facts.gdb.get("calls", []) if call["number"] == number
            and (forced == "any" or (call["forced"] is None) == (forced is None))]


def no_return(facts, number):
    warning = warning_in(facts, "no-return", level(number))
    if warning:
        name = level(number)
        return failed(f"{name} ends without a return statement ({where(warning['line'])}): "
                      "its value is whatever the processor was left holding",
                      f"return {number} * temp;" if number > 1 else "return 1;")
    return None


def own_run_value(facts, number):
    """The first call of the level in the program's own run whose value does
    not follow the level below's in that same call, as a failure, or None."""
    name, below = level(number), level(number - 1)
    for invocation in invocations(facts).of(number, ("main",)):
        value = invocation["returned"]
        if value is None:
            continue
        if number == 1:
            if value != 1:
                return failed(f"in the program's own run, factorial1() returned {value}, "
                              "expected 1", "return 1;")
            continue
        lower = [child for child in level_children(invocation) if child["number"] == number - 1]
        if len(lower) != 1 or lower[0]["returned"] is None:
            continue
        given = lower[0]["returned"]
        if value != number * given:
            return failed(f"in the program's own run, {name}() returned {value} where {below}() "
                          f"had returned {given} in that call, expected {number * given} "
                          f"({number} × {below}()): it gives the right value only when the "
                          "checker calls it", f"return {number} times the value that {below}() "
                          "returned, the same way on every call")
    return None


@check("values-factorial1", rests_on=("levels", "started"))
def values_factorial1(facts):
    """factorial1() gives 1 on every call, in any order"""
    fault = broken(facts, 1)
    if fault:
        return report_broken(fault, loop_of(facts, 1), facts)
    missing = no_return(facts, 1)
    results = [call["value"] for call in gdb_calls(facts, 1) if call["fault"] is None]
    if not results:
        return not_checked("gdb could not call factorial1")
    if results[0] != 1:
        return missing or failed(f"factorial1() gives {results[0]}, expected 1")
    if any(value != 1 for value in results):
        then = next(value for value in results if value != 1)
        if state_found(facts):
            return not_checked(f"factorial1() gave 1, then {then}, through the state that "
                               "no-state names")
        return failed(f"factorial1() gave 1, then {then}: it keeps state between calls")
    return own_run_value(facts, 1) or passed()


@check("values-{name}", rests_on=("levels", "started"), each="upper")
def values_level(facts, number):
    """{name}() gives {number} × what {below}() returns"""
    name, below = level(number), level(number - 1)
    forced = [call for call in gdb_calls(facts, number) if call["forced"] is not None
              and call["fault"] is None]
    plain = next((call for call in gdb_calls(facts, number, None) if call["fault"] is None),
                 None)
    fault = broken(facts, number)
    if fault and not forced and plain is None:
        return report_broken(fault, loop_of(facts, number), facts)
    unset = warning_in(facts, "uninitialised", name)
    if unset:
        return not_checked(f"{name} reads temp before it is set ({where(unset['line'])}), "
                           f"which temp-{name} names")
    missing = no_return(facts, number)
    below_calls = gdb_calls(facts, number - 1, None)
    below_plain = next((call["value"] for call in below_calls if call["fault"] is None), None)
    # What the level below gave in a call of its own is what it gives inside
    # this one, unless the program keeps state: then only the values it was
    # made to return count.
    if plain is not None and plain["below_calls"] and below_plain is not None \
            and not state_found(facts):
        expected = number * below_plain
        if plain["value"] != expected:
            if missing:
                return missing
            hint = f"{number} × {below}()"
            if below_plain != factorial(number - 1):
                hint += f", which gives {below_plain}"
            return failed(f"{name}() gives {plain['value']}, expected {expected} ({hint})")
    notes = []
    for call in forced:
        if not call["below_calls"]:
            static = static_in(facts, number)
            return not_checked(f"{static}, which no-state names" if static else
                               f"{name} does not call {below}, so its value cannot follow "
                               f"{below}'s")
        want = number * call["forced"]
        notes.append(f"the checker called {name}() with {below}() made to return "
                     f"{call['forced']}: it gave {call['value']}, expected {want}")
        if call["value"] != want:
            return missing or failed(
                f"{name}() gives {call['value']} when {below}() returns {call['forced']}, "
                f"expected {want} ({number} × {below}()); the checker made {below}() return "
                f"{call['forced']}, to see {name} follow it",
                f"return {number} times the value that {below}() returned", notes=notes)
    if fault:
        return report_broken(fault, loop_of(facts, number), facts)
    if not forced:
        return not_checked(uncalled_reason(facts, name))
    return own_run_value(facts, number) or passed(notes=notes)


@check("main-prints", rests_on=("levels", "started", "ran"))
def main_prints(facts):
    """main prints what {top}() returned"""
    top = facts.top
    name = level(top)
    run = facts.gdb["run"]
    fault = run.get("fault")
    main_calls = [inv for inv in invocations(facts).all if inv["context"] == "main"
                  and inv["number"] == top and level_parent(inv) is None]
    plain_fault = line_fault(facts, facts["plain"], expected_bytes(facts))
    if plain_fault and plain_fault[2] == "flood":
        return not_checked(f"the program prints more than {RUN_FILE_BYTES >> 20} MiB "
                           "(report-line)")
    if fault is not None and fault["kind"] in ("limit", "error", "after"):
        return not_checked(fault["text"])
    if fault is not None and fault["level"] == "main":
        kind = fault["kind"] if fault["kind"] in ("hang", "crash") else "crash"
        return failed(fault["text"], fault=dict(fault, kind=kind))
    if not main_calls:
        return not_checked(f"main does not call {name}")
    if fault is not None:
        return not_checked(fault["text"])
    printed = text_of(run.get("stdout"))
    if printed is None:
        return not_checked("the program's output could not be read")
    if not printed:
        return not_checked("the program prints nothing on standard output (report-line)")
    expected = facts["expected"].rstrip("\n")
    number = re.search(r"(==\s*)(-?\d+)", expected)
    returned = main_calls[0]["returned"]
    shown_line = printed.split("\n")[0]
    value = re.search(r"==\s*(-?\d+)", shown_line)
    if returned is not None and value and int(value.group(1)) != returned:
        return failed(f"main printed {value.group(1)} where {name}() had returned {returned}: "
                      f"it must print the value that {name}() returns",
                      f"print the value you obtained from {name}(), not a number of your own")
    second = facts.gdb.get("forced_run")
    if second is None:
        return passed()
    if second.get("fault") is not None:
        return not_checked(second["fault"]["text"])
    printed = text_of(second.get("stdout")) or ""
    forced_line = None
    if number:
        forced_line = expected[:number.start(2)] + str(FORCED_TOP) + expected[number.end(2):]
    if forced_line and forced_line in printed:
        return passed()
    if number and expected in printed:
        return failed(f"main prints {number.group(2)} when {name}() returns {FORCED_TOP}: it "
                      f"must print the value that {name}() returns",
                      f"print the value you obtained from {name}(), not a number of your own")
    if re.search(rf"(?<![0-9]){FORCED_TOP}(?![0-9])", printed):
        return passed()
    if not printed:
        return failed(f"main printed nothing when {name}() returned {FORCED_TOP}")
    return failed(f"main printed {printed[:200]!r} when {name}() returned {FORCED_TOP}, "
                  f"expected {forced_line or FORCED_TOP!r}")


@check("flushes", rests_on=("report-line", "started", "ran"), after=("main-prints",))
def flushes(facts):
    """main has flushed the report line to standard output when it returns"""
    run = facts.gdb["run"]
    printed, size = run.get("stdout"), run.get("stdout_size")
    if isinstance(printed, str):
        printed = printed.encode()
    at_return = run.get("stdout_at_return")
    if run.get("fault") is not None or printed is None or size is None:
        return not_checked("the program's own run in gdb did not end normally")
    if at_return is None:
        return not_checked("main did not return in the program's own run: it ended another way")
    if at_return >= size:
        return passed()
    held = f"standard output held {shown(printed[:at_return])}" if at_return else \
        "nothing had reached standard output"
    return failed(f"when main returned, {held}: {shown(printed[at_return:])} was still in the "
                  "stream's buffer, written out only as the program ended",
                  "end the line with std::endl, or write std::flush after the newline "
                  "(std::fflush(stdout) after printf): the line must be out before main "
                  "returns")


@check("calls-main", rests_on=("levels", "started", "ran"))
def calls_main(facts):
    """main calls {top} once and no other level"""
    top = facts.top
    name = level(top)
    called = [inv["number"] for inv in invocations(facts).all if inv["context"] == "main"
              and inv["number"] is not None and level_parent(inv) is None]
    if not called:
        fault = facts.gdb["run"].get("fault")
        if fault is not None:
            return not_checked(fault["text"])
        return failed(f"main calls no level: it must obtain the value from {name}")
    others = sorted(set(n for n in called if n != top))
    count = called.count(top)
    if not count:
        return failed(f"main calls {and_list(level(n) for n in others)}, expected {name}, "
                      "the highest level")
    if others:
        return failed(f"main calls {and_list(level(n) for n in others)} as well as {name}: it "
                      f"must call {name} alone")
    if count > 1:
        return failed(f"main calls {name} {times_text(count)}: it must call it once and print "
                      "the value it keeps", f"keep what {name}() returns in a variable and "
                      "print that")
    return passed()


def calls_fault(number, invocation):
    name, below = level(number), level(number - 1)
    called = [child["number"] for child in level_children(invocation)]
    if number == 1:
        if not called:
            return None
        if 1 in called:
            return ("factorial1 calls itself: it must call no level",)
        return (f"factorial1 calls {and_list(level(n) for n in sorted(set(called)))}: "
                "factorial1 must call no level",)
    if not called:
        helpers = [child["function"] for child in invocation["children"]
                   if child["number"] is None]
        if helpers:
            called_name = helpers[0] if helpers[0].endswith(")") else helpers[0] + "()"
            return (f"{name} calls {called_name} instead of {below}, the level below it",
                    f"call {below}() itself, and multiply what it returns by {number}")
        return (f"{name} returns without calling {below}",)
    if number in called:
        return (f"{name} calls itself: it must call the level below, {below}",)
    higher = sorted(set(n for n in called if n > number))
    if higher:
        return (f"{name} calls {and_list(level(n) for n in higher)}, expected {below}, "
                "the level below it",)
    count = called.count(number - 1)
    lower = sorted(set(n for n in called if n < number - 1))
    if not count:
        skipped = and_list(level(n) for n in range(max(lower) + 1, number))
        many = number - max(lower) > 2
        return (f"{name} calls {level(max(lower))} directly: {skipped} "
                f"{'are' if many else 'is'} skipped",)
    if lower:
        return (f"{name} calls {and_list(level(n) for n in lower)} as well as {below}: "
                f"it must call {below} alone",)
    if count > 1:
        return (f"{name} calls {below} {times_text(count)} per call: it must call it once "
                "and keep the value in temp", f"use temp where you call {below}() a second time")
    return None


@check("calls-{name}", rests_on=("levels", "started"), each="upper-down")
def calls_level(facts, number):
    """{name} calls {below} once per call, and no other level"""
    return calls_verdict(facts, number)


@check("calls-factorial1", rests_on=("levels", "started"))
def calls_factorial1(facts):
    """factorial1 calls no level"""
    return calls_verdict(facts, 1)


def calls_verdict(facts, number):
    name = level(number)
    fault = broken(facts, number)
    every = invocations(facts)
    if fault is not None and fault["kind"] == "runaway":
        # Its calls never ended: what it called on the way tells why.
        for invocation in every.all:
            if invocation["number"] == number and invocation["forced"] is None:
                message = calls_fault(number, invocation)
                if message:
                    return failed(*message)
        return failed(fault["text"])
    found = every.of(number)
    if not found:
        return not_checked(fault["text"] if fault else uncalled_reason(facts, name))
    for invocation in found:
        message = calls_fault(number, invocation)
        if message:
            static = static_in(facts, number)
            if static is not None and message[0].startswith(f"{name} returns without"):
                # The level below is called once, to set the static up.
                return not_checked(f"{static}, which no-state names")
            return failed(*message)
    return passed()


@check("temp-{name}", rests_on=("levels",), each="upper-down")
def temp_level(facts, number):
    """{name} keeps what {below}() returned in a local int temp"""
    name, below = level(number), level(number - 1)
    temp = facts.gdb["temps"][str(number)]
    if temp["type"] is None:
        if temp["static_line"] is not None:
            return not_checked(f"temp in {name} is a static variable "
                               f"({where(temp['static_line'])}), which no-state names")
        for item in facts.gdb.get("file_temps", []):
            return not_checked(f"the only temp {name} sees is "
                               f"{'a global' if item['global'] else 'a static'} variable "
                               f"({where(item['line'])}), which no-state names")
        return failed(f"{name} has no local temp: it must keep what {below}() returned in temp",
                      f"int temp = {below}();")
    if not temp["plain_int"]:
        return failed(f"{name}'s temp is {temp['type']}: it must be an int "
                      "(int, const int or std::int32_t)")
    if warning_in(facts, "no-return", name):
        return not_checked(f"{name} ends without a return statement, which values-{name} "
                           "names")
    unset = warning_in(facts, "uninitialised", name)
    if unset:
        return failed(f"{name} reads temp before it is set ({where(unset['line'])}): its value "
                      "is whatever was left in memory", f"int temp = {below}();",
                      fault={"kind": "uninitialised", "text": "", "level": name})
    reason = session_reason(facts.facts, "started")
    if reason:
        return not_checked(reason)
    forced = [call for call in gdb_calls(facts, number) if call["forced"] is not None
              and call["fault"] is None]
    if not forced:
        fault = broken(facts, number)
        return not_checked(fault["text"] if fault else uncalled_reason(facts, name))
    for call in forced:
        if not call["below_calls"]:
            return not_checked(f"{name} does not call {below}")
        if call["temp"] is None:
            return not_checked(f"gdb could not read {name}'s temp")
        if call["temp"] != call["forced"]:
            return failed(*temp_changed(name, below, number, call["temp"], call["forced"]))
    for invocation in invocations(facts).of(number, ("main",)):
        lower = [child for child in level_children(invocation) if child["number"] == number - 1]
        if len(lower) == 1 and invocation["temp"] is not None and \
                lower[0]["returned"] is not None and invocation["temp"] != lower[0]["returned"]:
            message, hint = temp_changed(name, below, number, invocation["temp"],
                                         lower[0]["returned"])
            return failed("in the program's own run, " + message, hint)
    return passed()


def temp_changed(name, below, number, temp, given):
    """The message and hint for a temp that at its level's return is not
    what the level below gave."""
    if temp == number * given:
        # temp *= 3: temp was set right, then multiplied in place.
        return (f"{name}'s temp is {temp} at its return, but {below}() returned {given}: "
                f"{name} multiplies temp itself, where temp keeps what {below}() returned",
                f"leave temp as {below}() gave it, and return {number} * temp")
    return (f"{name}'s temp is {temp} at its return, but {below}() returned {given}",
            f"keep what {below}() returns in temp, and leave it so: "
            f"int temp = {below}(); return {number} * temp;")


def allocation_words(called):
    if re.search(r"basic_string<char|to_string|allocator<char>", called):
        return "makes a std::string"
    container = re.match(r"std::(?:__cxx11::|__1::)?(\w+)<", called)
    if container and container.group(1) != "allocator":
        return f"makes a std::{container.group(1)}"
    if container:
        return "makes a container"
    if called.startswith("operator new"):
        return "allocates with new"
    if called in ("mmap", "mmap64", "mremap", "sbrk", "brk"):
        return f"asks the system for memory with {called}"
    bare = re.match(r"\w+", called)
    if bare and bare.group(0) in ("malloc", "calloc", "realloc", "aligned_alloc",
                                  "posix_memalign", "memalign", "valloc", "strdup", "strndup"):
        return f"allocates with {bare.group(0)}"
    return f"allocates memory through {called}"


@check("no-allocation", rests_on=("compiles", "iso-cpp", "started"))
def no_allocation(facts):
    """allocates nothing in its own code"""
    found = facts.gdb.get("allocations", [])
    run = facts.gdb.get("run", {})
    if not found:
        if run.get("fault") is not None:
            return not_checked(run["fault"]["text"])
        if not run.get("ran"):
            return not_checked(session_reason(facts.facts, "ran"))
        return passed()
    # One finding per function, the one that names best what it made.
    best = {}
    for item in found:
        named = allocation_words(item["called"])
        rank = 0 if " a std::" in named else 1 if " with " in named else 2
        if item["function"] not in best or rank < best[item["function"]][0]:
            best[item["function"]] = (rank, named, item["line"])
    items = [f"{function} {named} ({where(line)})" for function, (_, named, line) in best.items()]
    hint = None
    if any("std::string" in item for item in items):
        hint = "print the text and the value with std::cout << directly"
    return failed(f"{and_list(items)}: the program's own code must allocate nothing (no new, "
                  "malloc, std::string or container)", hint)
