"""The checker's command line, checker/check (whose docstring gives its
usage): what it is asked, and the run of every submission it names."""

import argparse
import contextlib
import concurrent.futures
import json
import os
import re
import resource
import shutil
import stat
import sys
import threading

import files
import results
import ring
from files import (CLASS_FILES, Folder, Place, Refused, Unchecked, output_folder,
                   read_file_in, snapshot, source_or_reason)
from sandbox import (UsageError, Interrupted, tool, trace_problem, sandbox_problem,
                     become_subreaper, stop_everything, remove_tree, scratch_folders,
                     scratch_parent, reachable_by_others, configure, bounds_notes, stopping,
                     stop_and_clear, stop_on_signals)
from submission import Submission
from text import and_list, escaped, shown

HERE = os.path.dirname(os.path.realpath(__file__))
JUDGE = os.path.join(HERE, "judge.py")
BUILTIN_LINE = "The factorial of 3 == 6 (should be 6)\n"


# The open files that one job holds at most at once (its sandbox's lock, the
# captures and log of gdb's session, which waits beside the plain runs, and
# their pipes and files), and those of the checker beside the jobs.
FILES_PER_JOB = 20
FILES_BESIDE_JOBS = 12


def jobs_within_open_files():
    """How many jobs the limit of open files holds at once."""
    soft, _ = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft == resource.RLIM_INFINITY:
        return sys.maxsize
    return max(1, (soft - FILES_BESIDE_JOBS) // FILES_PER_JOB)


def levels_named(line):
    found = re.match(r"The factorial of (\d+) ", line)
    if not found or not 1 <= int(found.group(1)) <= 20:
        raise UsageError(f"the expected line {shown(line)} does not name the number of "
                         "levels (\"The factorial of N == ...\", N from 1 to 20)")
    return int(found.group(1))


def debugger(options):
    """The gdb that reads the program: the one the build names (--gdb), or
    else gdb-multiarch for a program under an emulator, which it reaches
    through the emulator's gdb stub, and gdb for one that runs here."""
    if options.gdb:
        return options.gdb
    return "gdb-multiarch" if options.emulator else "gdb"


def given_name(source):
    """A submission's name as the teacher gave it: the file's stem or the
    folder's name (José_García stays José_García), anything a terminal
    would act on escaped."""
    base = os.path.basename(os.path.normpath(source))
    try:
        folder = stat.S_ISDIR(os.lstat(source).st_mode)
    except OSError:
        folder = False
    if not folder:
        base = os.path.splitext(base)[0]
    return escaped(base) or "submission"


def unique_names(sources):
    """The name of each one's results folder: its given name, where a file
    name needs it escaped (a character that is no letter, digit, mark,
    punctuation or space becomes _), never one that begins with a dot or a
    dash, with -2, -3 ... where two are alike.  Nothing is followed: a link
    is named as a file, whatever it points to."""
    names, seen = [], {}
    for source in sources:
        base = os.path.basename(os.path.normpath(source))
        try:
            folder = stat.S_ISDIR(os.lstat(source).st_mode)
        except OSError:
            folder = False
        if not folder:
            base = os.path.splitext(base)[0]
        base = results.folder_name(base)
        name, count = base, 1
        while name.lower() in seen or name.lower() in CLASS_FILES:
            count += 1
            name = f"{base}-{count}"
        seen[name.lower()] = True
        names.append(name)
    return names


def shard_named(text):
    """(K, N) of --shard K/N."""
    found = re.fullmatch(r"(\d+)/(\d+)", text)
    if not found or not 1 <= int(found.group(1)) <= int(found.group(2)):
        raise UsageError(f"--shard {text}: expected K/N, K from 1 to N (--shard 2/8)")
    return int(found.group(1)), int(found.group(2))


def shard_of(submissions, shard):
    """The K-th of N shares of the submissions, with their names: every N-th
    from the K-th, in the order of their paths, and named in that order, so
    that machines given the same submissions in any order share them out
    and name them alike."""
    k, n = shard
    ordered = sorted(submissions, key=os.fsencode)
    names = unique_names(ordered)
    return ordered[k - 1::n], names[k - 1::n]


def submission_list(path):
    """The submissions that a list file names, one path a line."""
    try:
        with open(path, "rb") as file:
            lines = file.read(64 << 20).decode("utf-8").splitlines()
    except (OSError, UnicodeDecodeError) as error:
        raise UsageError(f"--list {path}: {error}") from None
    return [line for line in lines if line.strip()]


def source_of(submission):
    """(Source, None): the submission's source, read once without following
    a link (files.read_submission), with .path a private copy of it for the
    checker to copy into the sandbox; or (None, reason) for one that cannot
    be checked."""
    found, reason = source_or_reason(submission)
    if reason:
        return None, reason
    found.given = submission
    found.copy = snapshot(found.data)
    return found, None


def class_names(options):
    """The results folders' names of the class that --summary is given: of
    each SUBMISSION (its folders, as a run names them) and of each line of
    --class-list FILE (a student's name, as given)."""
    names = []
    if options.submissions:
        names += unique_names([path for path in options.submissions
                               if files.is_submission(path)])
    if options.class_list:
        try:
            with open(options.class_list, encoding="utf-8-sig") as file:
                lines = file.read(4 << 20).splitlines()
        except (OSError, UnicodeDecodeError) as error:
            raise UsageError(f"--class-list {options.class_list}: {error}") from None
        names += [results.folder_name(line.strip()) for line in lines
                  if line.strip() and not line.lstrip().startswith("#")]
    return names


def parse(argv):
    parser = argparse.ArgumentParser(
        prog="checker/check", allow_abbrev=False, description="Checks submissions of the factorial exercise.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Exit status: 0 all passed, 1 any failed or could not be checked, "
               "2 usage error or missing tool, 77 (learner mode) gdb cannot be used here; "
               "with --verdict-status, 0 every verdict written, 3 this machine could not "
               "check one.")
    parser.add_argument("submissions", nargs="*", metavar="SUBMISSION",
                        help="a C++ source file, or a folder holding main.cpp")
    parser.add_argument("--jobs", "-j", type=int, default=1, metavar="N",
                        help="submissions checked side by side (default 1)")
    parser.add_argument("--output", "-o", default="checker-results", metavar="DIR",
                        help="results folder (default checker-results)")
    parser.add_argument("--expect", metavar="FILE",
                        help="the expected line (default: " + BUILTIN_LINE.strip() + ")")
    parser.add_argument("--no-isolation", action="store_true",
                        help="run submissions with your own rights, without bubblewrap")
    parser.add_argument("--no-page", action="store_true",
                        help="record no steps of the run and write no report.html (faster)")
    parser.add_argument("--verdict-status", action="store_true",
                        help="exit 0 once every submission's verdict is written, whatever it is; "
                             "3 when this machine could not check one (check it elsewhere)")
    parser.add_argument("--deadline", type=float, metavar="SECONDS",
                        help="each submission's whole check ends within SECONDS (at least 5), "
                             "its runs given 2 s each (a test runner's window)")
    parser.add_argument("--shard", metavar="K/N",
                        help="check the K-th of N shares of the submissions (every N-th from "
                             "the K-th, in the order of their paths), named as in the whole class")
    parser.add_argument("--list", metavar="FILE",
                        help="check the submissions FILE names too, one path a line")
    parser.add_argument("--verbose", "-v", action="store_true",
                        help="print every check's line for each submission")
    parser.add_argument("--summary", metavar="DIR",
                        help="rebuild DIR/summary.csv from DIR/*/results.json; given the "
                             "class's SUBMISSIONs too, name each one without results")
    parser.add_argument("--class-list", metavar="FILE",
                        help="with --summary: the class, a student's name a line; each one "
                             "without results is named, and the exit status is 1")
    parser.add_argument("--weights", metavar="FILE",
                        help="the weight of each check in the mark, a line \"CHECK WEIGHT\" "
                             "each (default: every check weighs 1)")
    parser.add_argument("--rejudge", metavar="DIR",
                        help="judge DIR/*/facts.json again, running nothing")
    parser.add_argument("--list-checks", action="store_true",
                        help="print each check's id and description")
    parser.add_argument("--list-limits", action="store_true",
                        help="print the table of the limits a submission is checked within")
    parser.add_argument("--program", metavar="PATH",
                        help="learner mode: check this already built program")
    parser.add_argument("--ring-object", metavar="OBJECT",
                        help="learner mode: the object of main.cpp that the build compiled "
                             "with the ring's flags, its .ii and .s beside it, to read the "
                             "exercise's ring from")
    parser.add_argument("--no-ring", action="store_true",
                        help="run and debug submissions outside the exercise's ring too, to "
                             "test the sandbox: their verdicts are not sound")
    parser.add_argument("--list-ring", action="store_true",
                        help="print what the exercise's ring admits and refuses")
    parser.add_argument("--can-trace", action="store_true",
                        help="exit 77 with the reason when gdb cannot check a program here")
    parser.add_argument("--gdb", metavar="GDB",
                        help="learner mode: the gdb to use (default gdb, or gdb-multiarch "
                             "with --emulator)")
    parser.add_argument("--emulator", nargs=argparse.REMAINDER, metavar="CMD",
                        help="learner mode: run the program under this emulator "
                             "(qemu-user, with -L SYSROOT): the words up to the next "
                             "option or the final main.cpp")
    arguments = argv[:]
    emulator = None
    # "--" ends the options: what follows is a submission, whatever its name.
    options_end = arguments.index("--") if "--" in arguments else len(arguments)
    if "--emulator" in arguments[:options_end]:
        # The emulator's words run up to the next of our options, "--" or the end.
        # (argparse keeps its options in _actions; -h is qemu's too.)
        ours = {name for action in parser._actions for name in action.option_strings} \
            - {"--emulator", "-h", "--help"}
        at = arguments.index("--emulator")
        end = at + 1
        while end < options_end and arguments[end] not in ours \
                and not (end == len(arguments) - 1 and arguments[end].endswith(".cpp")):
            end += 1
        emulator = arguments[at + 1:end]
        del arguments[at:end]
        if not emulator:
            raise UsageError("--emulator needs a command")
    options = parser.parse_args(arguments)
    options.emulator = emulator
    return options


def expected_line(options):
    if options.expect is None:
        return BUILTIN_LINE, "the expected line is checker/check's own; give another with " \
                             "--expect FILE", []
    line, notes = read_expected(options.expect)
    label = options.expect
    if options.program:
        if os.path.normpath(label).endswith(os.path.join("tests", "report-line.txt")):
            label = "tests/report-line.txt"
        return line, f"if you changed the line on purpose, put it in {label}", notes
    return line, f"the expected line is the one in {label}", notes


def read_expected(path):
    """The line in the file PATH as a teacher writes it, ended by one \\n:
    without its final newline, with CRLF or a byte-order mark, or with empty
    lines after it, it is taken, and said; a file of another line, none, or
    not UTF-8 is a usage error that says why."""
    try:
        with open(path, "rb") as file:
            data = file.read(4097)
    except OSError as error:
        raise UsageError(f"--expect {path}: {error.strerror}") from None
    if len(data) > 4096:
        raise UsageError(f"--expect {path}: the file is larger than 4 KB; it holds the one "
                         "line the program prints")
    said = []
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
        said.append("a byte-order mark before it, left out")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise UsageError(f"--expect {path}: byte {error.start + 1} is not UTF-8; save the "
                         "file as UTF-8") from None
    if "\r\n" in text:
        text = text.replace("\r\n", "\n")
        said.append("CRLF line ends, read as \\n")
    lines = text.split("\n")
    ends = 0
    while len(lines) > 1 and lines[-1] == "":
        lines.pop()
        ends += 1
    if ends > 1:
        said.append("empty lines after it, left out")
    if len(lines) > 1:
        raise UsageError(f"--expect {path}: the file holds {len(lines)} lines, expected the "
                         "one line the program prints")
    line = lines[0]
    if not line.strip():
        raise UsageError(f"--expect {path}: the file holds no line")
    if "\r" in line or any(ord(char) < 32 and char != "\t" for char in line):
        raise UsageError(f"--expect {path}: the line holds a control character "
                         f"({shown(line)}), which no report line has")
    if not text.endswith("\n"):
        said.append("no newline at its end: the program's line must end with one")
    notes = [f"note  --expect {shown(path)}: the line {shown(line + chr(10))}, read from a "
             f"file with {and_list(said)}"] if said else []
    return line + "\n", notes


def main(argv):
    options = parse(argv)
    if options.can_trace:
        problem = trace_problem(debugger(options), bool(options.emulator))
        if problem:
            print(problem)
            return 77
        return 0
    if options.list_ring:
        print(ring.teaching_text())
        return 0
    weight_of = results.read_weights(options.weights) if options.weights else None
    if options.summary:
        expected = None
        if options.class_list or options.submissions:
            expected = class_names(options)
        summary = results.rebuild_summary(options.summary, weight_of, expected)
        print(f"{results.totals(summary.statuses)}; results in "
              f"{os.path.join(options.summary, 'summary.csv')}")
        for line in results.summary_lacks(summary):
            print(f"incomplete: {line}")
        return 0 if summary.complete() and all(status == "pass" for status in summary.statuses) \
            else 1
    if options.rejudge:
        return rejudge(options.rejudge, weight_of)
    if options.list_limits:
        import limits
        print("\n".join(limits.table()))
        return 0
    expected, expect_hint, expect_notes = expected_line(options)
    levels = levels_named(expected)
    if options.list_checks:
        import rules
        for entry in rules.table(levels):
            print(f"{entry.id:<20} {entry.description}")
        return 0
    if options.list:
        options.submissions += submission_list(options.list)
    if options.shard is not None:
        options.shard = shard_named(options.shard)
        if options.program:
            raise UsageError("--shard is for a class, not --program")
    if not options.submissions:
        raise UsageError("no SUBMISSION given (a C++ source file, or a folder holding main.cpp)")
    if options.jobs < 1:
        raise UsageError("--jobs needs a number from 1")
    if options.deadline is not None and not options.deadline >= 5:
        raise UsageError("--deadline needs a number of seconds from 5")
    learner = options.program is not None
    if options.emulator and not learner:
        raise UsageError("--emulator goes with --program (learner mode)")
    if learner and len(options.submissions) != 1:
        raise UsageError("--program checks one program, built from one main.cpp")
    if not os.path.isfile(JUDGE):
        raise UsageError(f"{JUDGE} is missing")

    root = os.geteuid() == 0
    if options.no_isolation and root:
        # Nothing of a submission ever runs as root.
        raise UsageError("--no-isolation is refused as root: the submissions would run as root; "
                         "run the checker as another user to check code you trust without a "
                         "sandbox")
    isolated = not options.no_isolation
    notes = [] if learner else list(expect_notes)
    problem = None if options.no_isolation else sandbox_problem()
    if problem:
        isolated = False
        if not learner:
            raise UsageError(f"{problem}, and submissions are not run without a sandbox: "
                             "install it (apt-get install bubblewrap) or pass --no-isolation"
                             if "not installed" in problem else
                             f"{problem}, and submissions are not run without a sandbox: "
                             "pass --no-isolation to run them with your own rights")
        if root:
            # The program runs as a uid of the checker's own, which must
            # reach it where the checker puts it, and the emulator's sysroot.
            needed = [(scratch_parent(), 0o001)]
            if options.emulator and "-L" in options.emulator[:-1]:
                needed.append((options.emulator[options.emulator.index("-L") + 1], 0o005))
            unreachable = [path for path, mode in needed if not reachable_by_others(path, mode)]
            if unreachable:
                print(f"skipped: {problem}; without a sandbox the program runs as a uid of the "
                      f"checker's own, never as root, and that uid cannot reach "
                      f"{shown(unreachable[0])}")
                return 77
            notes.append("note  the program runs without a sandbox, as a uid of the checker's "
                         f"own, not as root: {problem}")
        else:
            notes.append(f"note  the program runs without a sandbox, with your own rights: "
                         f"{problem}")
    for name in ("prlimit",) + (("setpriv",) if root else ()):
        tool(name)
    configure(emulated=bool(options.emulator))
    if not learner:
        # What the machine cannot bound is said once for a results folder,
        # however many runs of one submission each (GNU parallel's) fill it.
        machine_notes = bounds_notes(isolated)
    else:
        machine_notes = []
    if learner:
        if not shutil.which(debugger(options)):
            print(f"skipped: {trace_problem(debugger(options), bool(options.emulator))}")
            return 77
        if not os.path.isfile(options.program):
            raise UsageError(f"--program {options.program}: no such file")
    gdb = shutil.which(debugger(options))
    if not gdb:
        raise UsageError(trace_problem(debugger(options), bool(options.emulator)))
    compiler = None if learner else tool("g++")

    sysroot = None
    if options.emulator:
        emulator = list(options.emulator)
        emulator[0] = shutil.which(emulator[0]) or emulator[0]
        if "-L" in emulator[:-1]:
            sysroot = emulator[emulator.index("-L") + 1]
    memory_limit = True
    if learner:
        with open(options.program, "rb") as file:
            # AddressSanitizer reserves terabytes of address space at start.
            memory_limit = b"__asan_init" not in file.read()
    if options.ring_object and not learner:
        raise UsageError("--ring-object goes with --program (learner mode)")
    settings = {"ring": not options.no_ring, "ring_object": options.ring_object,
                "page": not options.no_page, "isolated": isolated, "judge": JUDGE, "expected": expected,
                "expect_label": expect_hint, "levels": levels, "program": options.program,
                "emulator": options.emulator or [], "sysroot": sysroot, "gdb": gdb,
                "compiler": compiler, "memory_limit": memory_limit, "budget": options.deadline}

    given = options.submissions
    if not learner:
        # What the shell's * matched beside the submissions (notes.txt,
        # grades.csv) is no submission: skipped, and said.
        skipped = [path for path in given if not files.is_submission(path)]
        given = [path for path in given if files.is_submission(path)]
        for path in skipped:
            notes.append(f"note  skipped {shown(path)}: not a submission (a .cpp file, or a "
                         "folder holding one)")
        if not given:
            raise UsageError(f"no submission among the {len(skipped)} given: each is a .cpp "
                             "file, or a folder holding one")
    names = ["main"] if learner else unique_names(given)
    if options.shard:
        given, names = shard_of(given, options.shard)
        if not given:
            print(f"shard {options.shard[0]}/{options.shard[1]}: no submission to check")
            return 0
    sources = [source_of(s) for s in given]
    if learner and sources[0][1]:
        raise UsageError(sources[0][1])
    try:
        output = output_folder(options.output)
    except Refused as error:
        raise UsageError(f"--output: {error}") from None
    run_record = None if learner else results.start_run(output, names)
    submissions = []
    # A submission that cannot be checked is that submission's error, and the
    # class goes on; so is one whose results folder cannot be written safely.
    for path, (source, reason), name in zip(given, sources, names):
        if source is not None:
            more = results.provenance(given_name(path), source.path, source.sha256, source.notes)
        else:
            more = results.provenance(given_name(path), path, None, [])
        try:
            place = Place(output, name)   # no verdict comes from an earlier run
        except Refused as error:
            if learner:
                raise UsageError(str(error)) from None
            # The row says that this check was refused, not the earlier verdict.
            results.record_refused(output, name, more["submission"], more["source"]["path"],
                                   str(error))
            submissions.append(Unchecked(name, str(error), more=more))
            continue
        if not learner:
            results.clear_refused(output, name)
        if reason:
            submissions.append(Unchecked(name, reason, place, more=more))
            continue
        submission = Submission(source.copy, name, place, settings)
        submission.more = more
        submissions.append(submission)
    output.close()

    if not learner:
        output = output_folder(options.output)
        machine_notes = [note for note in machine_notes if results.first_time(output, note)]
        output.close()
    for note in notes + machine_notes:
        print(note, flush=True)
    outcomes = []
    width = max(len(getattr(s, "more", {}).get("submission") or s.name) for s in submissions)
    print_lock = threading.Lock()

    def check(submission):
        if apart and isinstance(submission, Submission):
            return apart.check_apart(submission)
        return submission.check()

    def one(submission):
        outcome = check(submission)
        if outcome.get("unfinished") and not learner and not options.deadline:
            # The machine could not finish it (a busy machine spent its
            # time, gdb could not start it): checked once more, with a
            # deadline of its own, and the second check is the verdict.
            first = outcome["unfinished"]
            again = Submission(submission.source, submission.name, submission.place, settings)
            again.more = submission.more
            outcome = check(again)
            outcome["checked_again"] = first
        if learner and (submission.session_trouble or outcome.get("machine_fault")):
            # Whether gdb can trace here at all is asked only when the
            # session failed, or its sandbox could not start it: the probe
            # costs two starts of gdb.
            problem = trace_problem(debugger(options), bool(options.emulator))
            if problem:
                outcome["skipped"] = problem
                return outcome
        with print_lock, contextlib.suppress(BrokenPipeError):
            if learner:
                if not outcome["tests"]:
                    print(f"--    {outcome['message']}")
                else:
                    print("\n".join(results.check_lines(outcome, fold=True)))
                    print(f"gdb's log: {os.path.join(submission.out, 'gdb.log')}")
                if outcome.get("page"):
                    print(f"the page of your run, to open in a browser: {outcome['page']}")
            else:
                print(results.submission_line(outcome, width), flush=True)
                for note in outcome.get("intake") or ():
                    print(f"{' ' * width}  note   {note}", flush=True)
                if outcome.get("checked_again"):
                    print(f"{' ' * width}  note   checked again: this machine could not finish "
                          f"the first check ({outcome['checked_again']})", flush=True)
                if options.verbose:
                    print("\n".join("    " + line for line in results.check_lines(outcome)))
        return outcome

    jobs = min(options.jobs, len(submissions), jobs_within_open_files())
    if jobs < min(options.jobs, len(submissions)) and not learner:
        print(f"note  {jobs} jobs at once, not {options.jobs}: each holds up to "
              f"{FILES_PER_JOB} open files at once, and this process may have "
              f"{resource.getrlimit(resource.RLIMIT_NOFILE)[0]}", flush=True)
    # Side by side, each check is made in a process of its own.
    apart = None
    if jobs > 1:
        import workers as apart
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)
    try:
        futures = [pool.submit(one, submission) for submission in submissions]
        for future in concurrent.futures.as_completed(futures):
            outcomes.append(future.result())
    except (KeyboardInterrupt, Interrupted):
        # The checks' processes are told first: each removes what its
        # check had made, as this process does for its own.
        stopping.set()
        if apart:
            apart.stop_all(interrupt=True)
        stop_everything()
        pool.shutdown(wait=True, cancel_futures=True)
        for folder in list(scratch_folders):
            remove_tree(folder)
        finished = {outcome["name"] for outcome in outcomes}
        for submission in submissions:
            if submission.name not in finished:
                remove_tree(submission.out)
        print("checker/check: stopped; the submissions not finished have no results",
              file=sys.stderr)
        return 130
    pool.shutdown()
    if apart:
        apart.stop_all()
    skipped = [o["skipped"] for o in outcomes if o.get("skipped")]
    if skipped:
        print(f"skipped: {skipped[0]}")
        return 77
    if not learner:
        output = output_folder(options.output)
        results.end_run(output, run_record)
        output.close()
    results.write_summary(options.output, weight_of)
    passed = sum(o["status"] == "pass" for o in outcomes)
    if not learner:
        with contextlib.suppress(BrokenPipeError):
            print(f"\n{results.totals([o['status'] for o in outcomes])}; results in "
                  f"{os.path.join(options.output, 'summary.csv')}")
    if options.verdict_status:
        return 3 if any(o.get("machine_fault") for o in outcomes) else 0
    return 0 if passed == len(outcomes) else 1


def rejudge(path, weight_of=None):
    """Every DIR/NAME/facts.json judged again: its results.json rewritten,
    its line printed, and DIR's summary rebuilt."""
    import facts as stored_facts
    try:
        output = output_folder(path)
    except Refused as error:
        raise UsageError(f"--rejudge: {error}") from None
    statuses = []
    try:
        names = sorted(name for name in os.listdir(output.fd) if not name.startswith("."))
        found = []
        for name in names:
            try:
                text = read_file_in(output, name, "facts.json", stored_facts.FACTS_BYTES)
            except OSError:
                continue
            try:
                outcome = stored_facts.outcome(*stored_facts.loads(text))
            except ValueError as error:
                print(f"{shown(name)}: facts.json cannot be read ({error})", file=sys.stderr)
                statuses.append("error")
                continue
            outcome["name"] = name
            outcome["folder"] = name
            try:
                # What the results said of the source and its check stays.
                earlier = json.loads(read_file_in(output, name, "results.json", 4 << 20))
            except (OSError, ValueError):
                earlier = {}
            if isinstance(earlier, dict):
                outcome.update({key: earlier[key] for key in results.PROVENANCE if key in earlier})
            found.append(outcome)
        width = max((len(outcome["name"]) for outcome in found), default=0)
        for outcome in found:
            folder = Folder(os.open(outcome["name"], os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW
                                    | os.O_CLOEXEC, dir_fd=output.fd),
                            os.path.join(path, outcome["name"]))
            try:
                results.write_results(folder, outcome)
            finally:
                folder.close()
            statuses.append(outcome["status"])
            print(results.submission_line(outcome, width))
    finally:
        output.close()
    if not statuses:
        raise UsageError(f"--rejudge: {shown(path)} holds no NAME/facts.json")
    results.write_summary(path, weight_of)
    print(f"\n{results.totals(statuses)}, judged again from their facts; results in "
          f"{os.path.join(path, 'summary.csv')}")
    return 0 if all(status == "pass" for status in statuses) else 1


def run():
    """checker/check's whole run (the usage is check's)."""
    become_subreaper()
    stop_on_signals()
    try:
        status = main(sys.argv[1:])
    except UsageError as error:
        print(f"checker/check: {error}", file=sys.stderr)
        status = 2
    except KeyboardInterrupt:
        stop_and_clear()
        status = 130
    # Everything the run wrote is closed by now.  What is left of an exit is
    # done here, without Python's teardown of every module, which would take
    # a fiftieth of a second more of each run.
    files.remove_snapshots()
    for stream in (sys.stdout, sys.stderr):
        with contextlib.suppress(OSError, ValueError):
            stream.flush()
    os._exit(status)

