"""One submission's check: it is built, run and debugged in its sandbox,
and what each step shows is kept as facts, which rules.py judges."""

import contextlib
import fcntl
import hashlib
import importlib
import json
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import threading
import time

import elf
import files
import results
import ring
from limits import LEAST_SECONDS, SUBMISSION_SECONDS, WALL_FACTOR
from sandbox import (BUILD_FILE_BYTES, BUILD_SECONDS, CALL_SECONDS, DEBUG_FILE_BYTES,
                     DEBUG_SECONDS, PROGRAM_FILES, RUN_FILE_BYTES, RUN_SECONDS, BASE_ENV,
                     MachineFault, Sandbox, remove_tree, scratch_folders, scratch_parent,
                     tool)
from text import decoded, excerpt

# What a plain run's facts keep of each stream it wrote.
OUTPUT_KEPT = 64 << 10

# The modules that only the steps after the build need, imported where they
# are used.
LATER_MODULES = ("facts", "rules", "trace", "page")


later_lock = threading.Lock()


def later_work(box):
    """What the steps after the build need, made while the compiler runs,
    when this process only waits: the modules they import, and the judge
    compiled.  Where Python keeps no compiled modules
    (PYTHONDONTWRITEBYTECODE), that is some 40 ms of each check, made once
    in each process.  Two checks of one process (one that ended before its
    thread, and the next) make it one at a time: the first makes it, and
    the other finds it made."""
    with later_lock:
        for name in LATER_MODULES:
            # A module that fails to import says so where it is used.
            with contextlib.suppress(Exception):
                importlib.import_module(name)
        with contextlib.suppress(Exception):
            box.judge_made = box.compiled_judge(make=True)


# The compiler's warnings that name a fault of the exercise better than
# what the program then does: (kind, what the warning says).
WARNINGS = (("no-return", r"no return statement in function returning non-void"),
            ("no-return", r"control reaches end of non-void function"),
            ("uninitialised", r"[‘']temp[’'] is used uninitialized"))


class Submission:
    def __init__(self, source, name, place, settings):
        self.source = source
        self.name = name
        self.place = place                   # DIR/NAME (files.Place)
        self.folder = None                   # DIR/NAME, open while it is checked
        self.out = place.path
        self.settings = settings
        self.levels = settings["levels"]
        self.facts = {"expected": settings["expected"], "expect_label": settings["expect_label"],
                      "memory_limit": settings["memory_limit"]}
        self.session_trouble = None
        self.source_text = ""
        # What results.json says of the source: its name as given, its path,
        # hash and check time, the intake's notes (results.provenance).
        self.more = {}
        self.limits = limits(settings.get("budget"))
        # One deadline for the whole check, a runner's budget or the usual
        # one: every step takes its time from what is left of it.
        self.total = settings.get("budget") or SUBMISSION_SECONDS
        self.deadline = None

    def seconds(self, limit):
        """A step's time limit: its own, or what is left of the submission's
        deadline where that is less; and whether the deadline cut it."""
        left = self.deadline - time.monotonic()
        return (limit, False) if left >= limit else (max(left, 0.0), True)

    def check(self):
        # One deadline for the whole check: every step takes its time from it.
        self.deadline = time.monotonic() + self.total
        try:
            self.folder = self.place.open()
        except files.Refused as error:
            return files.Unchecked(self.name, str(error), more=self.more).check()
        folder = tempfile.mkdtemp(prefix="checker-", dir=scratch_parent())
        scratch_folders.add(folder)
        box = None
        try:
            box = Sandbox(self.settings["isolated"], folder, self.settings["judge"],
                          budget=self.settings.get("budget"))
            shutil.copyfile(self.source, os.path.join(box.host("src"), "main.cpp"))
            self.source_text = read_limited(os.path.join(box.host("src"), "main.cpp"),
                                            files.SOURCE_BYTES)
            if self.settings["program"]:
                program = os.path.join(box.host("bin"), "program")
                shutil.copyfile(self.settings["program"], program)
                os.chmod(program, 0o755)
                self.facts["compile"] = {"status": "ok", "said": "", "warnings": []}
                object_path = self.settings.get("ring_object")
            else:
                self.compile(box)
                object_path = os.path.join(box.host("bin"), "program-main.o")
            if self.facts["compile"]["status"] == "ok":
                self.debug(box, lambda: self.before_debugging(box, object_path))
            return self.finish()
        except MachineFault as fault:
            return self.machine_fault(str(fault))
        finally:
            for other in box.extra if box else ():
                remove_tree(other)
            if box is not None:
                box.close()
            remove_tree(folder)
            scratch_folders.discard(folder)
            self.folder.close()

    def finish(self):
        import facts as stored_facts
        import rules
        import trace
        # The facts are written before they are judged, and judged from
        # what was written: nothing else reaches the rules.
        hashed = source_hash(self.source_text)
        text = stored_facts.dumps(self.name, self.levels, self.facts, hashed)
        files.write_file(self.folder, "facts.json", text)
        stored = stored_facts.loads(text)
        outcome = stored_facts.outcome(*stored)
        outcome.update(self.more, folder=self.name)
        outcome["name"] = self.more.get("submission") or self.name
        results.write_results(self.folder, outcome)
        if self.settings.get("page", True):
            outcome["page"] = trace.write_page(self.folder, outcome["name"], self.source_text,
                                               rules.worded(stored[2]), outcome)
        return outcome

    def machine_fault(self, what):
        """The check could not be made on this machine: the submission is
        unmarked, and its results say that the machine failed, and where."""
        reason = (f"not checked, through the fault of this machine and not of the "
                  f"submission: {what}")
        files.write_file(self.folder, "results.json",
                         json.dumps(files.error_document(reason, self.more), indent=2,
                                    ensure_ascii=False) + "\n")
        return {"name": self.more.get("submission") or self.name, "folder": self.name,
                "status": "error", "tests": [], "message": reason, "machine_fault": True}

    # The build.

    def compile(self, box):
        threading.Thread(target=later_work, args=(box,), daemon=True).start()
        log = os.path.join(box.root, "compiler.txt")
        seconds, cut = self.seconds(self.limits["build"])
        with open(log, "wb") as output:
            status, timed_out = box.run(
                # ISO C++ alone, and the compiler's output kept beside the
                # program, which the exercise's ring is read from (ring.py).
                [self.settings["compiler"], "-std=c++17", "-pedantic-errors", "-O0", "-g",
                 "-Wreturn-type", "-Wuninitialized", *ring.COMPILE_FLAGS, *ring.PROGRAM_FLAGS,
                 "-fdiagnostics-color=never", "-o", f"{box.inside('bin')}/program", "main.cpp"],
                stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                seconds=seconds, file_bytes=BUILD_FILE_BYTES, cwd=box.inside("src"),
                writable=("bin",), env={"TMPDIR": "/tmp"} if box.isolated else None)
        with open(log, "rb") as output:
            said = student_paths(decoded(output.read(64 << 10)),
                                 (box.inside("src"), box.inside("bin")))
        built = {"said": said, "warnings": warnings(said), "seconds": self.limits["build"]}
        if timed_out:
            built.update(status="timeout", seconds=seconds, deadline=cut, deadline_total=self.total)
        elif status != 0:
            built.update(status="failed", first_error=first_error(said))
        else:
            built["status"] = "ok"
            built["said"] = ""
            built["writable"] = writable_symbols(os.path.join(box.host("bin"), "program-main.o"))
        self.facts["compile"] = built

    def before_debugging(self, box, object_path):
        """What comes before the debugger's session: the ring's reading, and
        the plain runs of a program inside it (a program outside the ring
        is refused before anything runs).  Whether the session goes on."""
        self.read_ring(object_path)
        if self.facts["compile"].get("ring"):
            return False
        self.facts["program_memory"], self.facts["static"] = loaded_size(
            os.path.join(box.host("bin"), "program"))
        self.run_plainly(box)
        return True

    def read_ring(self, object_path):
        """What the compile of main.cpp holds outside the exercise's ring
        (ring.py), from the object OBJECT_PATH and the compiler's output
        beside it; and its line markers and asm."""
        built = self.facts["compile"]
        if not self.settings.get("ring", True):
            built["ring_off"] = True
            return
        if not object_path:
            built["ring"] = [{"kind": "missing", "line": None, "hint": ring.HINTS["missing"],
                              "words": "the build handed the checker no object of main.cpp "
                                       "(--ring-object) to read the ring from"}]
            return
        (built["ring"], built["write_check"], built["recursion"],
         built["constructs"]) = ring.examine(object_path, self.source_text)
        built["ring"] += ring.no_return(built.get("warnings", []))

    # The plain runs.

    def program_command(self, box, args=()):
        return list(self.settings["emulator"]) + [f"{box.inside('bin')}/program", *args]

    def run_program(self, box, *, args=(), env=None, cwd="/work", stdin_data=None):
        """Runs the built program once; returns what it did.  Every run is
        made alike, in the same folder and under no filter of its own: a
        program inside the ring cannot tell one from another, nor read its
        input, whose bytes left unread are counted."""
        seconds, cut = self.seconds(self.limits["run"])
        if seconds < LEAST_SECONDS:
            # Nothing is left of the deadline: the run is not made.
            return {"status": None, "timed_out": True, "seconds": seconds, "deadline": True,
                    "deadline_total": self.total, "stdin_read": 0, "stdout": b"",
                    "stderr": b"", "stdout_size": 0, "stderr_size": 0}
        streams = {}
        for part in ("stdout", "stderr"):
            streams[part] = tempfile.TemporaryFile(dir=box.root)
        read_end = write_end = None
        try:
            if stdin_data is None:
                stdin = subprocess.DEVNULL
            else:
                read_end, write_end = os.pipe()
                os.write(write_end, stdin_data)
                os.close(write_end)
                stdin = read_end
            status, timed_out = box.run(
                self.program_command(box, args), stdin=stdin, stdout=streams["stdout"],
                stderr=streams["stderr"], seconds=seconds, file_bytes=RUN_FILE_BYTES,
                env=env, cwd=cwd, memory=self.settings["memory_limit"])
            result = {"status": status, "timed_out": timed_out, "stdin_read": 0,
                      "seconds": seconds}
            if timed_out and cut:
                result.update(deadline=True, deadline_total=self.total)
            for part, stream in streams.items():
                stream.seek(0)
                # What the rules read of it: the line, its first words, or
                # whether it is the run under gdb's; its size is kept whole.
                result[part] = stream.read(OUTPUT_KEPT)
                result[part + "_size"] = os.fstat(stream.fileno()).st_size
            if read_end is not None:
                os.set_blocking(read_end, False)
                try:
                    left = os.read(read_end, len(stdin_data) + 1)
                except BlockingIOError:
                    left = b""
                result["stdin_read"] = len(stdin_data) - len(left)
            return result
        finally:
            for stream in streams.values():
                stream.close()
            if read_end is not None:
                os.close(read_end)

    def run_plainly(self, box):
        """The program's run as it is, and with other input; and where the
        other input changes what it does, which part of it does."""
        import rules
        plain = self.run_program(box)
        self.facts["plain"] = plain
        other = self.run_program(box, args=rules.OTHER_ARGS, env=rules.OTHER_ENV,
                                 stdin_data=rules.STDIN_TEXT)
        self.facts["other"] = other
        # Which change of the input matters is not asked of a program whose own
        # run hangs: each run would wait out its time, and ignores-input is
        # not judged then.
        if not plain["timed_out"] and rules.input_fault(self.facts, other, plain):
            for words, change in rules.OTHER_INPUTS:
                if rules.input_fault(self.facts, self.run_program(box, **change), plain):
                    self.facts["other_culprit"] = words
                    if "env" in change:
                        # The variable that does it, where one alone does.
                        for key, value in change["env"].items():
                            if rules.input_fault(self.facts, self.run_program(
                                    box, env={key: value}), plain):
                                self.facts["other_culprit"] = rules.other_env_words(key)
                                break
                    break

    # The debugger.

    def debug(self, box, before):
        """gdb's session, once BEFORE (before_debugging) has said that it
        goes on.  gdb, a tenth of a second of its own start and its reading
        of the program, starts first and waits for its go: a line on a pipe
        of its own with the session's time, read before the judge does
        anything with the program, which does not run till then.  Under an
        emulator, whose gdb stub holds the program started, gdb starts only
        once BEFORE is done."""
        early = not self.settings["emulator"]
        if not early and not before():
            return
        config = {
            "levels": self.levels,
            "source": "main.cpp",
            "record": self.settings.get("page", True),
            "watch_library": not self.settings.get("ring", True),
            "call_timeout": self.limits["call"],
            "run_timeout": self.limits["run"],
            "deadline_total": self.total,
            "wall_factor": WALL_FACTOR,
            "remote": None,
            "sysroot": self.settings["sysroot"],
            "isolated": box.isolated,
        }
        box.place_compiled_judge()
        # The session's folder, and the path it has where gdb runs.
        work_folder = box.new_work()
        work = "/work" if box.isolated else work_folder
        # What the program writes under gdb goes into files of the driver's,
        # which no name leads to; the program's descriptors are made from
        # these (appending, so that the second run's, emptied, starts again
        # at its beginning), and the driver reads them once gdb has ended.
        captures = {name: tempfile.TemporaryFile(dir=box.root)
                    for name in ("stdout", "stderr", "forced")}
        for capture in captures.values():
            if box.drops:
                os.fchown(capture.fileno(), box.uid, box.gid)
            flags = fcntl.fcntl(capture.fileno(), fcntl.F_GETFL)
            fcntl.fcntl(capture.fileno(), fcntl.F_SETFL, flags | os.O_APPEND)
        config["capture"] = {name: capture.fileno() for name, capture in captures.items()}
        # What the program gets, once the judge has cleared the rest.
        config["environment"] = dict(BASE_ENV, HOME=work)
        # And its open files, fewer than gdb's own (sandbox.PROGRAM_FILES).
        config["program_limits"] = [tool("prlimit"), f"--nofile={PROGRAM_FILES}", "--"]
        log = files.create_file(self.folder, "gdb.log")
        read_end, write_end = os.pipe()
        config["facts_fd"] = write_end
        lines = []
        reader = threading.Thread(target=read_all, args=(read_end, lines), daemon=True)
        status, timed_out = None, False
        try:
            # No auto-loaded scripts of the program's own, and no DWARF worker
            # threads, whose stacks and arenas take the address space it is given.
            # The judge is imported, not run as a script, so that its compiled
            # form beside it (sandbox.compiled) is read.
            gdb = [self.settings["gdb"], "-nx", "-q", "-batch", "-iex", "set auto-load off",
                   "-iex", "maint set worker-threads 0",
                   "-ex", f"python import sys; sys.path.insert(0, {box.inside('checker')!r}); "
                          "import judge"]
            program = f"{box.inside('bin')}/program"
            # A program of another processor runs under its emulator, which
            # gdb reaches through the emulator's gdb stub; one of this
            # machine's, inside the ring, which cannot see the debugger, is
            # started by gdb itself.
            emulator = self.settings["emulator"]
            if emulator:
                folder = work
                if not re.fullmatch(r"[A-Za-z0-9_./:@+-]+", folder):
                    # gdb's "target remote" takes no quoting.
                    folder = tempfile.mkdtemp(prefix="checker-stub-", dir="/tmp")
                    box.extra.append(folder)
                config["remote"] = f"{folder}/gdb-stub"
                # bash, which takes a descriptor of more than one digit in
                # a redirection (sh would read "10>&-" as "10", then ">&-").
                argv = ["/bin/bash", "-c", emulated_start(emulator, program, config, write_end)
                        + " && exec " + " ".join(shlex.quote(word) for word in gdb + [program])]
            else:
                argv = gdb + [program]
            # One malloc arena for gdb's threads: each more would reserve 64 MiB
            # of the address space it is given (the program's environment is
            # the judge's own, without it).
            env = {"JUDGE_CONFIG": f"{box.inside('conf')}/config.json", "SHELL": "/bin/sh",
                   "MALLOC_ARENA_MAX": "1"}
            if not self.settings["memory_limit"]:
                # LeakSanitizer cannot work under ptrace.
                env["ASAN_OPTIONS"] = "detect_leaks=0"
                config["environment"]["ASAN_OPTIONS"] = "detect_leaks=0"
            go_read, go_write = os.pipe()
            env["JUDGE_GO"] = str(go_read)
            ended = {}
            # The ends that gdb gets, this process's copies closed once it
            # has its own: the facts' pipe then ends with gdb.
            handed = [write_end, go_read]

            def close_handed():
                while handed:
                    os.close(handed.pop())

            def session(seconds):
                try:
                    ended["run"] = box.run(
                        argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                        seconds=seconds, file_bytes=DEBUG_FILE_BYTES, env=env,
                        memory=self.settings["memory_limit"],
                        pass_fds=(write_end, go_read, *config["capture"].values()),
                        judge=True, work=work_folder, started=close_handed)
                except BaseException as error:  # raised again below, in this thread
                    ended["error"] = error

            # The step's time is what is left of the submission's deadline
            # when it starts (DEBUG_SECONDS is more), and it ends then.
            seconds, cut = self.seconds(self.limits["debug"])
            config["seconds"] = seconds
            with open(os.path.join(box.host("conf"), "config.json"), "w", encoding="utf-8") as f:
                json.dump(config, f)
            session_thread = threading.Thread(target=session, args=(seconds,), daemon=True)
            reader.start()
            try:
                if early:
                    session_thread.start()
                goes = before() if early else True
                # The session's own time, from its go, within which the judge
                # keeps its calls and runs, and still sends its facts.
                seconds, cut = self.seconds(self.limits["debug"])
                self.debug_seconds = (seconds, cut)
                if goes and seconds < LEAST_SECONDS:
                    goes = False
                    trouble = (f"no time was left for the checker's debugger session: the "
                               f"build and the runs before it took the {self.total:g} s that "
                               "one submission's check may take")
                    self.session_trouble = self.facts["session_trouble"] = trouble
                if goes:
                    if not early:
                        session_thread.start()
                    try:
                        os.write(go_write, f"go {seconds!r}\n".encode())
                    except OSError:
                        pass   # gdb has gone: its session says why
            finally:
                # Without its go, the judge ends before the program starts.
                os.close(go_write)
                if session_thread.ident is not None:
                    session_thread.join()
                close_handed()
            if "error" in ended:
                raise ended["error"]
            if not goes:
                reader.join(DEBUG_SECONDS)
                # A session that never began leaves no log.
                with contextlib.suppress(OSError):
                    os.unlink("gdb.log", dir_fd=self.folder.fd)
                return
            status, timed_out = ended["run"]
            # Every writer has gone with the sandbox: what is left in the pipe
            # is read however long a busy machine takes to give it a turn.
            reader.join(DEBUG_SECONDS)
            self.read_facts(lines, timed_out)
            self.read_captures(captures)
        finally:
            log.close()
            if not reader.is_alive():
                os.close(read_end)
            for capture in captures.values():
                capture.close()

    def read_captures(self, captures):
        """What the program wrote under gdb, read from the captures into the
        session's facts: its own run's standard output and error, from where
        the judge found the run began in each (NAME_from: what the checker's
        calls of the levels printed comes before), and the second run's
        standard output, OUTPUT_KEPT of each, with the size of each."""
        session = self.facts.get("gdb")
        if session is None or not isinstance(session.get("run"), dict):
            return
        run = session["run"]
        for name in ("stdout", "stderr"):
            size = os.fstat(captures[name].fileno()).st_size
            begun = run.get(name + "_from")
            if not isinstance(begun, int) or isinstance(begun, bool) or not 0 <= begun <= size:
                begun = run[name + "_from"] = 0
            run[name] = os.pread(captures[name].fileno(), OUTPUT_KEPT, begun)
            run[name + "_size"] = size - begun
        forced = session.get("forced_run")
        if isinstance(forced, dict) and "stdout" not in forced:
            forced["stdout"] = os.pread(captures["forced"].fileno(), OUTPUT_KEPT, 0)

    def read_facts(self, lines, timed_out):
        """The one line of facts and the line that ends them; anything else
        makes the session's facts unusable."""
        facts, done, trouble = None, False, None
        for raw in lines:
            if done:
                # Only a writer other than the judge could go on after its
                # last line.
                trouble = "the checker's debugger session sent lines after its last"
                break
            try:
                entry = json.loads(raw)
            except ValueError:
                entry = None
            if not isinstance(entry, dict):
                trouble = "the checker's debugger session sent a line it could not read"
                break
            if entry.get("done") is True and len(entry) == 1:
                done = True
            elif set(entry) == {"facts"} and isinstance(entry["facts"], dict) and facts is None:
                facts = entry["facts"]
            else:
                trouble = (f"the checker's debugger session sent a line it could not use: "
                           f"{excerpt(raw, 120)}")
                break
        if trouble is None and not done:
            trouble = "the checker's debugger session ended early"
            _, cut = self.debug_seconds
            if timed_out and cut:
                trouble += (f": it did not finish within what was left of the {self.total:g} s "
                            "that one submission's check may take")
            elif timed_out:
                trouble += f": it did not finish within {self.limits['debug']:g} s"
        if trouble is None and facts is None:
            trouble = "the checker's debugger session sent no facts"
        if trouble is None and facts.get("stopped"):
            trouble = "the checker's debugger session stopped short"
        if trouble is None and not facts_hold_together(facts, self.levels):
            trouble = "the checker's debugger session sent facts it could not use"
        if trouble:
            trouble += " (see gdb.log)"
            self.session_trouble = trouble
            self.facts["session_trouble"] = trouble
            return
        self.facts["gdb"] = facts


def limits(budget=None):
    """Each step's time limit, in seconds.  Within a BUDGET for the whole
    check (a test runner's window), a run and a call get less, so that a
    program that hangs is seen to hang before the budget is spent; each
    step gets no more than what is left of it (sandbox.py)."""
    if not budget:
        return {"build": BUILD_SECONDS, "run": RUN_SECONDS, "call": CALL_SECONDS,
                "debug": DEBUG_SECONDS}
    return {"build": min(BUILD_SECONDS, budget / 2), "run": min(RUN_SECONDS, 2.0),
            "call": min(CALL_SECONDS, 1.0), "debug": min(DEBUG_SECONDS, budget)}


def facts_hold_together(facts, levels):
    """Whether the facts have the shape that rules.py reads."""
    try:
        if facts.get("unreadable") or facts.get("started"):
            return isinstance(facts.get("levels", {}).get("faults", []), list)
        assert isinstance(facts["levels"]["faults"], list)
        assert isinstance(facts["run"], dict) and isinstance(facts["calls"], list)
        assert isinstance(facts["invocations"], list) and isinstance(facts["broken"], dict)
        if facts["debug_info"] and not facts["levels"]["faults"]:
            assert set(facts["temps"]) == {str(n) for n in range(1, levels + 1)}
        return facts["levels_asked"] == levels
    except (KeyError, TypeError, AssertionError, AttributeError):
        return False


# The program's tokens, for source_hash: literals whole (a raw string, a
# string, a character), comments and spacing between tokens left out, the
# longest operator first.
TOKENS = re.compile(r"""
    (?P<literal>(?:u8|[uUL])?R"(?P<delimiter>[^()\\\s"]{0,16})\(.*?\)(?P=delimiter)"
               |(?:u8|[uUL])?"(?:\\.|[^"\\\n])*"
               |(?:u8|[uUL])?'(?:\\.|[^'\\\n])*')
   |(?P<comment>//(?:\\\n|[^\n])*|/\*.*?\*/)
   |(?P<space>\s+|\\\n)
   |(?P<number>\.?[0-9](?:[eEpP][+-]|[\w.']|)*)
   |(?P<word>[A-Za-z_]\w*)
   |(?P<operator>>>=|<<=|<=>|->\*|\.\.\.|::|->|\+\+|--|<<|>>|<=|>=|==|!=|&&|\|\||[-+*/%&|^]=|\#\#|\.\*|.)
""", re.S | re.X)


def tokens(source):
    """The tokens of SOURCE, as the compiler would split them, near enough:
    two sources with the same tokens differ only in comments and in the
    spacing between tokens."""
    return [match.group() for match in TOKENS.finditer(source)
            if match.lastgroup not in ("comment", "space", "delimiter")
            and match.group("comment") is None and match.group("space") is None]


def source_hash(source):
    """What two sources have alike when their tokens are the same: comments
    and spacing outside literals ignored, literals kept as they are."""
    found = tokens(source) if source else []
    if not found:
        return None
    return hashlib.sha256("\0".join(found).encode("utf-8", "surrogatepass")).hexdigest()[:16]


def read_limited(path, limit):
    try:
        with open(path, "rb") as file:
            return decoded(file.read(limit))
    except OSError:
        return ""


# What the compiler itself adds to the object's writable data for the
# headers: the iostream initialiser and the personality routine's reference.
HEADERS_DATA = re.compile(r"^(_ZStL8__ioinit|DW\.ref\..*|\..*)$")


def writable_symbols(path):
    """The names of what the compiled object of main.cpp keeps in writable
    data (.data, .bss, thread-local data), outside the sections that header
    code brings in groups of its own (templates, inline functions)."""
    return elf.writable_names(elf.Object(path), HEADERS_DATA)


def loaded_size(path):
    """The memory that the program's loadable segments take before main
    starts (its globals among them), from its ELF program headers; and
    whether it is linked statically (it names no program interpreter)."""
    try:
        with open(path, "rb") as program:
            header = program.read(64)
            if header[:4] != b"\x7fELF" or header[4] != 2:
                return 0, False
            order = "little" if header[5] == 1 else "big"
            offset = int.from_bytes(header[32:40], order)
            size = int.from_bytes(header[54:56], order)
            count = int.from_bytes(header[56:58], order)
            program.seek(offset)
            table = program.read(size * count)
    except OSError:
        return 0, False
    total, interpreter = 0, False
    for at in range(0, len(table), size):
        kind = int.from_bytes(table[at:at + 4], order)
        if kind == 1:  # PT_LOAD
            total += int.from_bytes(table[at + 40:at + 48], order)
        elif kind == 3:  # PT_INTERP
            interpreter = True
    return total, not interpreter


def student_paths(said, folders):
    """The compiler's words with the sandbox's folders taken out: the
    student's file is main.cpp."""
    for folder in folders:
        said = said.replace(folder.rstrip("/") + "/", "")
    return said


def warnings(said):
    """The compiler's warnings that name a fault, each with its function and
    line."""
    found, function = [], None
    for line in said.splitlines():
        # "In function ‘int factorial2()’", "‘long long int helper()’".
        named = re.match(r"^main\.cpp: In function [‘'](?:[\w:<>,* &]*[ *&])?(\w+)\(\)[’']:", line)
        if named:
            function = named.group(1)
            continue
        warned = re.match(r"^main\.cpp:(\d+):\d+: warning: (.*)$", line)
        if warned:
            for kind, text in WARNINGS:
                if re.search(text, warned.group(2)):
                    found.append({"kind": kind, "function": function,
                                  "line": int(warned.group(1))})
    return found


def emulated_start(emulator, program, config, facts_fd):
    """The shell words that start PROGRAM under the emulator's gdb stub, with
    its output where the judge reads it, and wait for the stub's socket."""
    capture = config["capture"]
    socket = shlex.quote(config["remote"])
    # The program gets the environment it would get from gdb, and nothing of
    # the session's own (JUDGE_CONFIG).
    clean = list(config.get("program_limits", [])) + ["env", "-i"] + [
        f"{name}={value}" for name, value in config["environment"].items()]
    command = " ".join(shlex.quote(word)
                       for word in clean + list(emulator) + ["-g", config["remote"], program])
    closed = " ".join(f"{fd}>&-" for fd in sorted(capture.values()))
    # gdb starts only once the stub listens: at its start it makes a thread
    # for each core, for a moment, which would take the processes a stub
    # still starting needs (it fails with "qemu_thread_create").
    return (f"{command} </dev/null >&{capture['stdout']} 2>&{capture['stderr']} {closed} "
            f"{facts_fd}>&- & "
            f"i=0; while [ ! -S {socket} ] && [ $i -lt 1000 ]; do "
            f"sleep 0.01; i=$((i + 1)); done; [ -S {socket} ]")


def read_all(fd, lines):
    """Collects the judge's lines until every writer has closed."""
    chunks, size = [], 0
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        chunks.append(chunk)
        size += len(chunk)
        if size > 8 << 20:
            break
    lines.extend(line.decode("utf-8", errors="replace")
                 for line in b"".join(chunks).split(b"\n") if line.strip())


def first_error(said):
    """The compiler's first error, with its line."""
    lines = said.splitlines()
    for line in lines:
        found = re.match(r"^(?:.*/)?(main\.cpp:\d+(?::\d+)?: (?:fatal )?error: .*)$", line)
        if found:
            return found.group(1)
    for line in lines:
        if "undefined reference" in line:
            return re.sub(r"^/usr/bin/ld: (/tmp/\S+: )?", "", line).strip()
    for line in lines:
        if "error" in line:
            return re.sub(r"^/usr/bin/ld: (/tmp/\S+: )?", "", line).strip()
    return next((line for line in lines if line.strip()), "the compiler said nothing")

