# The checks of the factorial exercise that read the running program, made
# inside gdb on a submission built with -O0 -g:
#
#   JUDGE_CONFIG=config.json gdb -nx -q -batch -x checker/judge.py PROGRAM
#
# The driver (checker/check) hands over a JSON config and an inherited pipe,
# verdicts_fd, that carries one JSON line per check, then blame lines (a level
# that hangs, crashes or loops), then {"done": true}.  gdb's own output is the
# driver's log and never a verdict.
#
# One session, one run of the program: it stops at main's first line, where
# gdb calls each level on its own (the level below made to return chosen
# values, so that a level's result must follow it), and then lets main run on
# with factorialN made to return another value, to see main print it.
# Breakpoints that never stop record every call of the submission's own
# functions on the way, for the checks of who calls whom.  One run is all that
# the cross builds allow, where the program runs under qemu-user and gdb
# reaches it through qemu's gdb stub ("remote"), unable to start it again.
#
# Every name in a message is one that gdb reported: the submission's own
# file is the one that defines main, and only what its debug information
# places in that file is the submission's.

import ctypes
import fcntl
import functools
import json
import os
import re
import shlex
import signal
import threading
import time

import gdb

PR_SET_DUMPABLE = 4
STARTED = time.monotonic()

# Values that the level below is made to return: never a factorial, so that
# a level that ignores the level below cannot give the expected value.
FORCED_BELOW = (5, 7)
# What factorialN is made to return while main runs.
FORCED_TOP = 7
# Calls of the submission's own functions in one call from gdb beyond which
# it is taken to run away (a level that calls itself without end).
RUNAWAY_CALLS = 200
# Allocations noted before the watch on them stops the program once, to be
# turned off: each one costs a stop and a look at the stack.
ALLOCATIONS_NOTED = 200

# Calls out of the submission's own code into the output stream, whose
# allocations are the stream's, not the submission's.
# Input streams count as streams too: what std::cin allocates is its own.
STREAM_CALLS = re.compile(
    r"^(std::(__1::|__cxx11::)?(basic_ostream|ostream|basic_istream|istream|"
    r"basic_iostream|operator<<|operator>>|endl|flush|ends|ws|getline|ios_base|basic_ios|"
    r"locale|num_put|num_get|use_facet|has_facet|__ostream_insert|__put_character_sequence|"
    r"basic_streambuf|basic_stringbuf|__basic_file|basic_filebuf|__stdoutbuf|__stdinbuf)|"
    r"_IO_|__printf|printf|vprintf|fprintf|vfprintf|dprintf|puts|fputs|fwrite|"
    r"putchar|putc|fputc|fflush|write|__isoc\d*_scanf|scanf|fscanf|getchar|getc|fgetc|"
    r"fgets|fread|read)(?!\w)")

# Calls that make or hold memory of their own: allocation itself, and the
# standard containers and strings, whose construction allocates (a short
# std::string keeps its characters inside, but it is still a string made).
ALLOCATING_CALL = re.compile(
    r"^(operator new|malloc|calloc|realloc|reallocarray|aligned_alloc|posix_memalign|"
    r"memalign|valloc|strdup|strndup|"
    r"std::(__cxx11::|__1::)?(basic_string|vector|deque|list|forward_list|map|multimap|"
    r"set|multiset|unordered_map|unordered_multimap|unordered_set|unordered_multiset|"
    r"basic_stringstream|basic_ostringstream|basic_istringstream|function|"
    r"allocator|to_string|make_unique|make_shared|shared_ptr)\b)")
ALLOCATION_FUNCTIONS = ("malloc", "calloc", "realloc", "aligned_alloc", "posix_memalign",
                        "memalign", "valloc")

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


def is_main(name):
    return re.fullmatch(r"main(\(.*\))?", name or "") is not None


def level(number):
    return f"factorial{number}"


def names_text(names):
    names = list(names)
    if len(names) <= 1:
        return "".join(names)
    return ", ".join(names[:-1]) + " and " + names[-1]


def levels_text(top):
    if top <= 5:
        return names_text(level(n) for n in range(1, top + 1))
    return f"factorial1 ... {level(top)}"


def times_text(count):
    return {1: "once", 2: "twice"}.get(count, f"{count} times")


def seconds_text(seconds):
    return f"{seconds:g} s"


# ---------------------------------------------------------------------------
# The config and the verdicts channel

class Config:
    def __init__(self, path):
        with open(path, encoding="utf-8") as config_file:
            raw = json.load(config_file)
        self.levels = int(raw.get("levels", 3))
        self.expected = raw.get("expected", "")
        self.source = raw.get("source") or "main.cpp"
        self.verdicts_fd = int(raw.get("verdicts_fd", 3))
        self.stdout_path = raw.get("stdout_path")
        self.stderr_path = raw.get("stderr_path")
        self.call_timeout = float(raw.get("call_timeout", 2.0))
        self.remote = raw.get("remote")
        self.sysroot = raw.get("sysroot")
        self.environment = raw.get("environment")
        # The ids of the checks made here, in the order they are made and
        # reported: the driver's table, whose descriptions the learner reads.
        self.checks = list(raw["checks"])


class Verdicts:
    """The checks' outcomes, written to the driver's pipe once all are made,
    so that a check can still learn that another one names its fault."""

    def __init__(self, fd, checks):
        self.fd = fd
        # The program must never inherit the channel that carries verdicts.
        fcntl.fcntl(fd, fcntl.F_SETFD, fcntl.fcntl(fd, fcntl.F_GETFD) | fcntl.FD_CLOEXEC)
        self.checks = checks
        self.outcomes = {}
        self.facts = {}      # check -> what the driver may weigh beside the words
        self.blames = []

    def passed(self, check):
        self.outcomes.setdefault(check, ("pass", "", None))

    def failed(self, check, message, hint=None, **facts):
        self.outcomes.setdefault(check, ("fail", message, hint))
        self.facts.setdefault(check, facts)

    def not_checked(self, check, reason):
        self.outcomes.setdefault(check, ("error", reason, None))

    def blame(self, level_name, kind, text):
        entry = {"level": level_name, "kind": kind, "text": text}
        if entry not in self.blames:
            self.blames.append(entry)

    def write(self, line):
        os.write(self.fd, (json.dumps(line, ensure_ascii=False) + "\n").encode("utf-8"))

    def send(self, unmade_reason):
        for check in self.checks:
            status, message, hint = self.outcomes.get(check, ("error", unmade_reason, None))
            line = {"id": check, "status": status, "message": message}
            if hint:
                line["hint"] = hint
            if status == "fail":
                line.update(self.facts.get(check, {}))
            self.write(line)
        for entry in self.blames:
            self.write({"blame": entry})
        self.write({"done": True})


# ---------------------------------------------------------------------------
# gdb helpers

def quiet(command):
    """Runs a gdb command, keeping what it prints for the log alone."""
    gdb.write(gdb.execute(command, to_string=True))


def frames_from(frame):
    while frame is not None:
        yield frame
        frame = frame.older()


def dummy_on_stack():
    """The frame that gdb pushed for a call of its own, if one is on the
    stack."""
    try:
        for frame in frames_from(gdb.newest_frame()):
            if frame.type() == gdb.DUMMY_FRAME:
                return frame
    except gdb.error:
        pass
    return None


def alive():
    inferior = gdb.selected_inferior()
    return inferior.pid != 0 and any(thread.is_valid() for thread in inferior.threads())


def int_at(address):
    pointer = gdb.Value(address).cast(gdb.lookup_type("int").pointer())
    return int(pointer.dereference())


def is_plain_int(type_):
    """int, const int, std::int32_t, auto deducing int."""
    bare = type_.strip_typedefs().unqualified()
    return bare.code == gdb.TYPE_CODE_INT and bare.sizeof == 4 and bare.is_signed \
        and bare.name not in ("char32_t", "wchar_t")


def is_constant(type_):
    bare = type_.strip_typedefs()
    while bare.code == gdb.TYPE_CODE_ARRAY:
        bare = bare.target().strip_typedefs()
    return bare != bare.unqualified() or bare.code in (gdb.TYPE_CODE_REF,
                                                       gdb.TYPE_CODE_RVALUE_REF)


# ---------------------------------------------------------------------------
# What the debug information says about the submission's own file

class Function:
    def __init__(self, symbol, block):
        self.symbol = symbol
        self.name = symbol.name
        self.short = re.sub(r"\(\)$", "", symbol.name)  # factorial2() -> factorial2
        self.start = block.start
        self.end = block.end
        self.blocks = []
        self.backward_jumps = []  # addresses of jumps back within the function
        self.references = set()   # start addresses of functions it calls or names
        self.allocating_calls = []  # (address, called function's name)
        self.temp = None          # the local temp of a level, if it has one
        self.number = None        # its number, for a level as the exercise defines it

    def __repr__(self):
        return f"Function({self.name})"


class Source:
    """The submission's own functions and variables, from the debug
    information of the file that defines main."""

    def __init__(self, config):
        self.display = os.path.basename(config.source)
        main = gdb.lookup_global_symbol("main")
        self.symtab = main.symtab if main is not None else None
        self.fullname = self.symtab.fullname() if self.symtab else None
        self.main = None
        self.functions = {}   # start address -> Function
        self.file_symbols = []  # (symbol, in_global_block)
        if self.symtab is None:
            return
        for block, is_global in ((self.symtab.global_block(), True),
                                 (self.symtab.static_block(), False)):
            for symbol in block:
                if not self.owns(symbol):
                    continue
                self.file_symbols.append((symbol, is_global))
                if symbol.is_function:
                    self.add_function(symbol)
        self.arch = gdb.selected_inferior().architecture()
        for function in self.functions.values():
            try:
                self.read_code(function)
            except gdb.error as error:
                gdb.write(f"judge: reading the code of {function.name}: {error}\n")

    def owns(self, symbol):
        symtab = symbol.symtab
        return symtab is not None and symtab.fullname() == self.fullname

    def where(self, line):
        return f"{self.display}:{line}"

    def add_function(self, symbol):
        name = symbol.name
        if name.startswith(("_GLOBAL__", "__static_initialization", "__tcf_")):
            return
        try:
            start = int(symbol.value().address)
        except (gdb.error, TypeError):
            return
        block = gdb.block_for_pc(start)
        while block is not None and block.function is None:
            block = block.superblock
        if block is None:
            return
        function = Function(symbol, block)
        self.functions[function.start] = function
        if is_main(name):
            self.main = function

    def read_code(self, function):
        """Reads the function's machine code: the jumps back within it (a
        loop, however the source spells it), the functions it calls, the calls
        that allocate, and the blocks of its local variables."""
        seen_blocks = set()
        for insn in self.arch.disassemble(function.start, function.end - 1):
            address, text = insn["addr"], insn["asm"]
            block = gdb.block_for_pc(address)
            while block is not None and block.start >= function.start \
                    and block.end <= function.end:
                key = (block.start, block.end)
                if key not in seen_blocks:
                    seen_blocks.add(key)
                    function.blocks.append(block)
                if block.function is not None:
                    break
                block = block.superblock
            target = re.search(r"\b0x([0-9a-fA-F]+)\s+<(.+)>", text)
            if not target:
                continue
            destination = int(target.group(1), 16)
            called = re.sub(r"(\+\d+)?(@plt)?$", "", target.group(2))
            mnemonic = branch_mnemonic(text)
            if mnemonic is None:
                # An address named as data: a function whose address is taken
                # is one that the code may call.
                if destination in self.functions:
                    function.references.add(destination)
                continue
            if function.start < destination <= address:
                function.backward_jumps.append(address)
            elif not function.start <= destination < function.end:
                if destination in self.functions:
                    function.references.add(destination)
                elif ALLOCATING_CALL.match(called):
                    function.allocating_calls.append((address, called))
            elif destination == function.start:
                function.references.add(destination)

    def local_variables(self, function):
        """The variables declared in the function's own blocks."""
        for block in function.blocks:
            for symbol in block:
                if symbol.is_variable or symbol.is_argument:
                    yield symbol


def branch_mnemonic(text):
    """The mnemonic of a jump or a call, or None for any other instruction,
    on x86-64, AArch64 and RISC-V."""
    words = text.split()
    while words and words[0] in ("bnd", "notrack", "rep", "repz", "repe", "data16", "cs", "ds"):
        words = words[1:]
    if not words:
        return None
    mnemonic = words[0].lower()
    if re.match(r"^(j\w*|call\w*|loop\w*|b|b\.\w+|bl|bc\.\w+|cbn?z|tbn?z|tail|"
                r"beq\w*|bne\w*|blt\w*|bge\w*|bgt\w*|ble\w*|bnez|beqz|bltz|bgez|blez|bgtz)$",
                mnemonic):
        return mnemonic
    return None


# ---------------------------------------------------------------------------
# The levels as the program defines them

LEVEL_NAME = re.compile(r"^(?:(?P<scope>.*)::)?factorial(?P<number>\d+)(?:\((?P<params>.*)\))?$")


class Levels:
    """Finds factorial1 ... factorialN and tells what is wrong with each."""

    def __init__(self, source, top):
        self.source = source
        self.top = top
        self.found = {}      # number -> Function, for a level as the exercise defines it
        self.faults = []     # (kind, detail, number)
        self.extra = []      # numbers of the levels beyond factorialN
        self.constexpr = set()
        if source.symtab is None:
            self.faults.append(("no-main", "", 0))
            return
        self.read_constexpr()
        candidates = {}
        for symbol, is_global in source.file_symbols:
            if not symbol.is_function:
                continue
            matched = LEVEL_NAME.match(symbol.name)
            if not matched:
                continue
            candidates.setdefault(int(matched.group("number")), []).append(
                (symbol, is_global, matched.group("scope")))
        for number in range(1, top + 1):
            self.judge_level(number, candidates.get(number, []))
        self.extra = sorted(n for n in candidates if n > top or n < 1)
        if self.extra:
            self.faults.append(("extra", names_text(level(n) for n in self.extra), 0))
        main = source.main
        if main is not None and main.symbol.type.fields():
            params = ", ".join(str(field.type) for field in main.symbol.type.fields())
            self.faults.append(("main-params", params, 0))

    def read_constexpr(self):
        try:
            with open(self.source.fullname, encoding="utf-8", errors="replace") as source_file:
                text = source_file.read()
        except OSError:
            return
        for matched in re.finditer(r"\b(?:constexpr|consteval)\b[^;{}]*?\bfactorial(\d+)\s*\(",
                                   text):
            self.constexpr.add(int(matched.group(1)))

    def judge_level(self, number, candidates):
        name = level(number)
        proper = [(s, g) for s, g, scope in candidates if scope is None and g
                  and s.type.code != gdb.TYPE_CODE_METHOD]
        if proper:
            symbol = proper[0][0]
            function = self.source.functions.get(int(symbol.value().address))
            params = symbol.type.fields()
            result = symbol.type.target()
            if params:
                self.faults.append(("params", ", ".join(str(f.type) for f in params), number))
            elif not is_plain_int(result):
                self.faults.append(("result", str(result), number))
            elif function is not None:
                self.found[number] = function
            return
        for symbol, is_global, scope in candidates:
            if symbol.type.code == gdb.TYPE_CODE_METHOD:
                self.faults.append(("member", scope, number))
            elif scope and "(anonymous namespace)" in scope:
                self.faults.append(("anonymous", "", number))
            elif scope:
                self.faults.append(("namespace", scope, number))
            else:
                self.faults.append(("static", "", number))
            return
        if number in self.constexpr:
            self.faults.append(("constexpr", "", number))
        else:
            self.faults.append(("missing", "", number))

    @property
    def right(self):
        return not self.faults

    def other_chain(self):
        """The length of the chain that the program defines whole and as the
        exercise would, factorial1 ... factorialM with M other than N, where
        that is all that is wrong; else None."""
        if not self.faults or any(kind not in ("missing", "extra") for kind, _, _ in self.faults):
            return None
        defined = set(self.found) | set(self.extra)
        length = max(defined, default=0)
        return length if length and defined == set(range(1, length + 1)) else None

    def statements(self):
        """Each fault in words, short (what the program does) and long (and
        what the exercise asks instead), and a hint."""
        if any(kind == "no-main" for kind, _, _ in self.faults):
            return [("gdb finds no main with debug information",
                     "gdb finds no main with debug information in the program: it must be "
                     "built with -g from the submission's own file")], None
        missing = [n for kind, _, n in self.faults if kind == "missing"]
        if len(missing) == self.top:
            return [("the program defines no level",
                     f"the program defines no level: expected {levels_text(self.top)}")], None
        groups = {}
        for kind, detail, number in self.faults:
            groups.setdefault((kind, detail), []).append(number)
        parts, hint = [], None
        for (kind, detail), numbers in groups.items():
            names = names_text(level(n) for n in numbers)
            many = len(numbers) > 1
            be = "are" if many else "is"
            if kind == "missing":
                present = [level(n) for n in range(1, self.top + 1) if n not in numbers]
                short = f"{names} {be} missing"
                parts.append((short, f"the program defines {names_text(present)}: {short}"))
            elif kind == "static":
                parts.append((f"{names} {be} static",
                              "a level must be visible to the whole program"))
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
                              " while building the program: a level must run when the program "
                              "runs"))
                hint = f"remove constexpr from {names}"
            elif kind == "extra":
                parts.append((f"the program defines {detail} too",
                              f"the exercise has {levels_text(self.top)}"))
            elif kind == "main-params":
                parts.append(("main takes parameters", f"({detail}): it must take none"))
        return [(short, full if short in full else join_reason(short, full))
                for short, full in parts], hint

    def message(self):
        parts, hint = self.statements()
        return "; ".join(full for _, full in parts), hint

    def reason(self):
        """The faults in a few words, for the checks that rest on the levels."""
        parts, _ = self.statements()
        return names_text(short for short, _ in parts)


def join_reason(short, rest):
    """'factorial2 is static' and 'a level must ...' -> one sentence."""
    if rest.startswith("("):
        return f"{short} {rest}"
    if rest.startswith("and "):
        return f"{short}, {rest}"
    return f"{short}: {rest}"


# ---------------------------------------------------------------------------
# Recording the calls while the program runs

class Invocation:
    def __init__(self, function, parent, context, sp):
        self.function = function
        self.parent = parent       # the own function that called it, or None
        self.context = context     # "gdb" (a call of the checker's) or "main" (the run)
        self.sp = sp
        self.children = []
        self.forced = None         # the value it was made to return at its entry
        self.temp_address = None
        self.complete = False      # its call from gdb or the run ended normally

    def level_parent(self):
        """The nearest level above it on the stack, or None for main or gdb."""
        parent = self.parent
        while parent is not None and parent.function.number is None:
            parent = parent.parent
        return parent

    def level_children(self):
        """The levels it calls, directly or through functions of its own that
        are not levels."""
        found = []
        for child in self.children:
            if child.function.number is not None:
                found.append(child)
            else:
                found += child.level_children()
        return found


class Recorder:
    """Breakpoints on every function of the submission's own file that never
    stop the program, unless a level is to be made to return a chosen value
    or the calls run away."""

    def __init__(self, source):
        self.source = source
        self.invocations = []
        self.segment = []
        self.active = []
        self.context = "gdb"
        self.force = {}
        self.stopped_for = None
        self.count = 0
        self.breakpoints = []
        self.allocations = 0
        self.allocation_watches = []
        for function in source.functions.values():
            if function is source.main:
                continue
            if function.number is not None:
                location = f"-qualified {level(function.number)}"
            else:
                location = f"*{function.start:#x}"
            try:
                self.breakpoints.append(Entry(location, function, self))
            except (gdb.error, RuntimeError) as error:
                gdb.write(f"judge: no breakpoint on {function.name}: {error}\n")

    def begin(self, context, force=None):
        self.context = context
        self.force = dict(force or {})
        self.active = []
        self.segment = []
        self.count = 0
        self.stopped_for = None

    def end(self, complete):
        for invocation in self.segment:
            invocation.complete = complete
        self.force = {}

    def entered(self, function):
        frame = gdb.newest_frame()
        # Each call's frame starts where the caller's stack pointer stood (its
        # canonical frame address), strictly lower the deeper the call, on
        # every processor here: a function whose frame starts at or below this
        # one's has returned.
        caller = frame.older()
        sp = int((caller or frame).read_register("sp"))
        while self.active and self.active[-1].sp <= sp:
            self.active.pop()
        parent = self.active[-1] if self.active else None
        invocation = Invocation(function, parent, self.context, sp)
        if parent is not None:
            parent.children.append(invocation)
        self.active.append(invocation)
        self.invocations.append(invocation)
        self.segment.append(invocation)
        if function.temp is not None:
            try:
                invocation.temp_address = int(function.temp.value(frame).address)
            except (gdb.error, TypeError):
                pass
        if function.number is not None and function.number in self.force:
            invocation.forced = self.force[function.number]
            self.stopped_for = ("force", invocation)
            return True
        self.count += 1
        if self.count > RUNAWAY_CALLS:
            self.stopped_for = ("runaway", invocation)
            return True
        return False

    def enable(self, on):
        for breakpoint in self.breakpoints:
            breakpoint.enabled = on

    def allocation_seen(self):
        """Counts an allocation; whether the watches on them are to be
        turned off now, the program stopped for that."""
        self.allocations += 1
        if self.allocations > ALLOCATIONS_NOTED:
            self.stopped_for = ("allocations", None)
            return True
        return False

    def stop_watching_allocations(self):
        for breakpoint in self.allocation_watches:
            breakpoint.enabled = False


class Entry(gdb.Breakpoint):
    def __init__(self, location, function, recorder):
        super().__init__(location, internal=True)
        self.function = function
        self.recorder = recorder

    def stop(self):
        try:
            return self.recorder.entered(self.function)
        except gdb.error as error:
            gdb.write(f"judge: recording {self.function.name}: {error}\n")
            return False


class AllocationWatch(gdb.Breakpoint):
    """A breakpoint on an allocation function that never stops: it notes an
    allocation made by the submission's own code, and not by the output
    stream on its behalf."""

    def __init__(self, location, source, found, recorder):
        super().__init__(location, internal=True)
        self.source = source
        self.found = found
        self.recorder = recorder

    def stop(self):
        if self.recorder.allocation_seen():
            return True
        try:
            callee = None
            for depth, frame in enumerate(frames_from(gdb.newest_frame())):
                if depth > 64 or frame.type() == gdb.DUMMY_FRAME:
                    break
                function = frame.function()
                if function is not None and self.source.owns(function):
                    called = callee.name() if callee is not None else None
                    if called and not STREAM_CALLS.match(called):
                        self.found.append((function.name, frame.find_sal().line, called))
                    break
                callee = frame
        except gdb.error as error:
            gdb.write(f"judge: reading an allocation: {error}\n")
        return False


class CallSite(gdb.Breakpoint):
    """A breakpoint on a call in the submission's own code that makes a
    string, a container or an allocation: it notes the call when it runs."""

    def __init__(self, address, function, called, found, recorder):
        super().__init__(f"*{address:#x}", internal=True)
        self.entry = (function.name, gdb.find_pc_line(address).line, called)
        self.found = found
        self.recorder = recorder

    def stop(self):
        if self.recorder.allocation_seen():
            return True
        self.found.append(self.entry)
        return False


# ---------------------------------------------------------------------------
# Running the program: every resumption under a watchdog

class Stops:
    """Why the program last stopped, as gdb's events say."""

    def __init__(self):
        self.signal = None
        self.exit_code = None
        self.exited = False
        gdb.events.stop.connect(self.on_stop)
        gdb.events.exited.connect(self.on_exit)

    def reset(self):
        self.signal = None

    def on_stop(self, event):
        if isinstance(event, gdb.SignalEvent):
            self.signal = event.stop_signal

    def on_exit(self, event):
        self.exited = True
        self.exit_code = getattr(event, "exit_code", None)


class Watchdog:
    """gdb waits for ever for the program it resumes: after the timeout this
    interrupts it, and kills it if even that does not stop it."""

    def __init__(self, seconds, pid):
        self.seconds = seconds
        self.pid = pid
        self.fired = False
        self.done = False
        self.lock = threading.Lock()

    def __enter__(self):
        self.timer = threading.Timer(self.seconds, self.interrupt)
        self.timer.daemon = True
        self.timer.start()
        return self

    def interrupt(self):
        with self.lock:
            if self.done:
                return
            self.fired = True
            if callable(self.pid):
                self.pid = self.pid()
            send(self.pid, signal.SIGINT)
        self.killer = threading.Timer(1.5, self.kill)
        self.killer.daemon = True
        self.killer.start()

    def kill(self):
        with self.lock:
            if not self.done:
                send(self.pid, signal.SIGKILL)

    def __exit__(self, *exc):
        with self.lock:
            self.done = True
        self.timer.cancel()
        if hasattr(self, "killer"):
            self.killer.cancel()
        return False


def program_pid(remote):
    """The process to interrupt.  Under qemu's stub, gdb's process number is
    made up, and the thread numbers are qemu's own, the program's process."""
    inferior = gdb.selected_inferior()
    if not remote:
        return inferior.pid
    threads = [thread.ptid[1] for thread in inferior.threads() if thread.is_valid()]
    return min(threads) if threads else 0


def children():
    """The program that gdb is starting, before gdb knows its number: a
    child of gdb's own (the shell execs it)."""
    found = []
    try:
        for task in os.listdir("/proc/self/task"):
            with open(f"/proc/self/task/{task}/children", encoding="ascii") as listing:
                found += [int(pid) for pid in listing.read().split()]
    except OSError:
        pass
    return min(found) if found else 0


def send(pid, signum):
    if pid <= 1:
        return
    try:
        os.kill(pid, signum)
    except OSError:
        pass


class Fault:
    """A call or a run that did not end normally."""

    def __init__(self, kind, text, level_name, where=None):
        self.kind = kind          # hang, crash, runaway, exit, error
        self.text = text
        self.level = level_name
        self.where = where


class Session:
    def __init__(self, config, source, recorder, stops):
        self.config = config
        self.source = source
        self.recorder = recorder
        self.stops = stops

    def resume(self, action):
        """Runs action (a gdb call or command that lets the program run) under
        the watchdog; returns (its result, gdb's error or None, whether the
        watchdog fired)."""
        self.stops.reset()
        self.recorder.stopped_for = None
        pid = program_pid(self.config.remote)
        with Watchdog(self.config.call_timeout, pid) as watchdog:
            try:
                return action(), None, watchdog.fired
            except gdb.error as error:
                return None, str(error), watchdog.fired

    def blame_stack(self):
        """The innermost level on the stack, and the innermost place of the
        submission's own code, as (level name or None, line or None)."""
        level_name, line = None, None
        try:
            for frame in frames_from(gdb.newest_frame()):
                if frame.type() == gdb.DUMMY_FRAME:
                    break
                function = frame.function()
                if function is None or not self.source.owns(function):
                    continue
                if line is None:
                    line = frame.find_sal().line
                matched = LEVEL_NAME.match(function.name)
                if matched and matched.group("scope") is None:
                    level_name = level(int(matched.group("number")))
                    break
                if is_main(function.name):
                    level_name = "main"
                    break
        except gdb.error:
            pass
        return level_name, line

    def fault(self, error, fired, default_level):
        """Tells why a call or a run stopped short."""
        reason = self.recorder.stopped_for
        if reason and reason[0] == "runaway":
            last = reason[1]
            who = last.function.short
            if last.parent is not None and last.parent.function is last.function:
                text = f"{who} calls itself without end"
            else:
                text = (f"{default_level} makes more than {RUNAWAY_CALLS} calls of the "
                        f"program's own functions (the last of {who})")
            return Fault("runaway", text, default_level)
        if fired and (self.stops.exited or not alive()):
            # It ignored the interrupt, and the watchdog killed it.
            return Fault("hang", f"{default_level} did not finish within "
                         f"{seconds_text(self.config.call_timeout)}", default_level)
        if self.stops.exited or not alive():
            code = self.stops.exit_code
            status = f" with status {code}" if code is not None else ""
            return Fault("exit", f"the program ended{status} while {default_level} was "
                         "running: a level must return its value", default_level)
        level_name, line = self.blame_stack()
        level_name = level_name or default_level
        where = f" at {self.source.where(line)}" if line else ""
        if self.stops.signal == "SIGINT" or fired:
            return Fault("hang", f"{level_name} did not finish within "
                         f"{seconds_text(self.config.call_timeout)}", level_name, where)
        if self.stops.signal in LIMIT_WORDS:
            return Fault("limit", LIMIT_WORDS[self.stops.signal], level_name, where)
        if self.stops.signal:
            words = SIGNAL_WORDS.get(self.stops.signal, self.stops.signal)
            return Fault("crash", f"{level_name} crashes{where} ({words})", level_name, where)
        text = (error or "gdb stopped").splitlines()[0]
        return Fault("error", f"gdb could not call {default_level}: {text}", default_level)

    def unwind(self):
        """Leaves what is left of a call from gdb, back to main's first line."""
        dummy = dummy_on_stack()
        if dummy is None:
            return alive()
        try:
            inner = gdb.newest_frame()
            while inner.older() is not None and inner.older() != dummy:
                inner = inner.older()
            inner.select()
            quiet("return")
        except gdb.error as error:
            gdb.write(f"judge: leaving the call: {error}\n")
        return dummy_on_stack() is None and alive()

    def call(self, number, forced=None):
        """Calls factorialN() from gdb, the level below made to return forced
        (None: left to itself).  Returns (value, Fault or None, how many
        times the level below was called, the level's own invocation)."""
        name = level(number)
        force = {number - 1: forced} if forced is not None else {}
        self.recorder.begin("gdb", force)
        below_calls, stale = 0, 0
        value, error, fired = self.resume(lambda: int(gdb.parse_and_eval(f"{name}()")))
        while error is not None:
            reason = self.recorder.stopped_for
            if self.stops.signal == "SIGINT" and not fired and stale < 3:
                # An interrupt meant for the call before, sent as it ended.
                stale += 1
                value, error, fired = self.resume(self.finish)
                continue
            if reason and reason[0] == "allocations" and not fired:
                self.recorder.stop_watching_allocations()
                value, error, fired = self.resume(self.finish)
                continue
            if reason and reason[0] == "force" and not fired:
                below_calls += 1
                try:
                    quiet(f"return (int){forced}")
                except gdb.error as failure:
                    error = str(failure)
                    break
                value, error, fired = self.resume(self.finish)
                continue
            break
        fault = None
        if error is not None:
            fault = self.fault(error, fired, name)
            if fault.kind != "exit" and not self.unwind() and alive():
                # A stack that gdb cannot unwind leaves no way back to main:
                # the checks that need the program say so.
                try:
                    quiet("kill")
                except gdb.error:
                    pass
        self.recorder.end(fault is None)
        top = next((inv for inv in self.recorder.segment
                    if inv.parent is None and inv.function.number == number), None)
        if top is not None:
            below_calls = sum(1 for child in top.level_children()
                              if child.function.number == number - 1)
        return value, fault, below_calls, top

    def finish(self):
        """Finishes the level that gdb called; raises gdb.error when it
        stopped short, as a call does."""
        # The level below may have been called through a function of the
        # submission's own: finish each frame until the call's own is done.
        while True:
            quiet("finish")
            if self.recorder.stopped_for or self.stops.signal or not alive():
                raise gdb.error("stopped")
            if dummy_on_stack() is None:
                return int(gdb.history(0))

    def run_on(self, top_number):
        """Lets main run to the end, factorialN made to return FORCED_TOP.
        Returns a Fault or None."""
        force = {top_number: FORCED_TOP} if top_number else {}
        self.recorder.begin("main", force)
        stops = 0
        while alive():
            _, error, fired = self.resume(lambda: gdb.execute("continue", to_string=False))
            if not alive():
                break
            reason = self.recorder.stopped_for
            if reason and reason[0] == "force" and not fired:
                try:
                    quiet(f"return (int){FORCED_TOP}")
                except gdb.error as failure:
                    self.recorder.end(False)
                    return Fault("error", f"gdb could not make {level(top_number)} return: "
                                 f"{failure}", "main")
                continue
            if reason and reason[0] == "allocations" and not fired:
                self.recorder.stop_watching_allocations()
                continue
            if reason and reason[0] == "runaway" and not fired:
                # main may call its own functions as often as it likes: stop
                # recording, and let it run.
                self.recorder.enable(False)
                continue
            stops += 1
            if self.stops.signal == "SIGINT" and not fired and stops <= 3:
                continue  # an interrupt meant for the call before, sent as it ended
            if self.stops.signal or fired or stops > 20:
                fault = self.fault(error, fired, "main")
                self.recorder.end(False)
                return fault
        self.recorder.end(True)
        if self.stops.exit_code is None:
            return Fault("exit", "the program was killed before it ended", "main")
        return None


# ---------------------------------------------------------------------------
# Starting the program

def set_up_gdb(config):
    for setting, value in (("pagination", False), ("confirm", False), ("height", 0),
                           ("width", 0), ("breakpoint pending", False),
                           ("unwindonsignal", False), ("print asm-demangle", True),
                           ("startup-with-shell", True), ("filename-display", "basename"),
                           # No libthread_db from wherever the program's libraries are.
                           ("auto-load libthread-db", False),
                           # The system's debug information is not the submission's,
                           # and reading it costs time and memory.
                           ("debug-file-directory", "")):
        try:
            gdb.set_parameter(setting, value)
        except (gdb.error, RuntimeError) as error:
            gdb.write(f"judge: set {setting}: {error}\n")
    try:
        gdb.set_parameter("debuginfod enabled", False)
    except (gdb.error, RuntimeError):
        pass
    if config.sysroot:
        gdb.set_parameter("sysroot", config.sysroot)
    # The program gets only these, whatever gdb itself was given.
    quiet("unset environment")
    environment = config.environment or {"HOME": os.environ.get("HOME") or "/",
                                         "PATH": "/usr/bin:/bin", "LANG": "C"}
    for variable, value in environment.items():
        if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", variable) and "\n" not in str(value):
            quiet(f"set environment {variable}={value}")
    # gdb starts the program, and its redirections, with this shell.
    os.environ["SHELL"] = "/bin/sh"


def start(config):
    """Starts the program, or joins it under qemu's stub, and stops at main's
    first line.  Returns None, or why it could not."""
    stop_at_main = gdb.Breakpoint("-qualified main", internal=True, temporary=True)
    try:
        if config.remote:
            if not re.fullmatch(r"[A-Za-z0-9_./:@+-]+", config.remote):
                return f"the stub's address {config.remote!r} has characters gdb would misread"
            quiet(f"target remote {config.remote}")
            command, pid = "continue", program_pid(True)
        else:
            redirections = "</dev/null"
            if config.stdout_path:
                redirections += f" >{shlex.quote(config.stdout_path)}"
            if config.stderr_path:
                redirections += f" 2>{shlex.quote(config.stderr_path)}"
            command, pid = f"run {redirections}", children
        # What runs before main (the constructors of globals) may hang too.
        with Watchdog(config.call_timeout, pid) as watchdog:
            quiet(command)
        if watchdog.fired:
            return (f"the program did not reach main within {seconds_text(config.call_timeout)}"
                    " (a global's constructor may hang)")
    except gdb.error as error:
        return f"gdb could not start the program: {str(error).splitlines()[0]}"
    if not alive():
        return "the program ended before main's first line"
    frame = gdb.selected_frame()
    function = frame.function()
    if function is None or not is_main(function.name):
        if stop_at_main.is_valid():
            stop_at_main.delete()
        return "the program stopped before main's first line (see the gdb log)"
    return None


# ---------------------------------------------------------------------------
# The checks

class Judge:
    def __init__(self, config, verdicts):
        self.config = config
        self.v = verdicts
        self.top = config.levels
        self.source = None
        self.levels = None
        self.session = None
        self.allocations = []
        self.values = {}       # number -> dict of what its calls gave
        self.broken = {}       # number -> Fault (a level that hangs, crashes, runs away)
        self.loops = {}        # number -> text of the loop found in it
        self.run_fault = None
        self.main_calls = []
        self.started = None
        self.state_found = False  # no-state found a variable
        self.first_crash = None

    # -- the program, before any check -------------------------------------

    def prepare(self):
        set_up_gdb(self.config)
        self.started = start(self.config)
        self.source = Source(self.config)
        self.levels = Levels(self.source, self.top)
        for number, function in self.levels.found.items():
            function.number = number
            function.temp = self.local_temp(function)[0]

    def local_temp(self, function):
        """The automatic variable temp of a function, or None; and the temp it
        has that is static, if any."""
        automatic = next((symbol for symbol in self.source.local_variables(function)
                          if symbol.name == "temp" and symbol.needs_frame), None)
        static = next((symbol for symbol, _ in self.local_state(function)
                       if symbol.name == "temp"), None)
        return automatic, static

    def local_state(self, function):
        """The variables of a function that keep their values between its
        calls, as (symbol, kind), just as no-state counts them: static or
        thread-local, and not constant."""
        for symbol in self.source.local_variables(function):
            if symbol.needs_frame or symbol.is_argument or not symbol.is_variable:
                continue
            if symbol.addr_class in (gdb.SYMBOL_LOC_CONST, gdb.SYMBOL_LOC_OPTIMIZED_OUT):
                continue
            if is_constant(symbol.type):
                continue
            thread = symbol.addr_class == gdb.SYMBOL_LOC_COMPUTED
            yield symbol, "a thread-local variable" if thread else "a static variable"

    # -- checks made from the debug information and the machine code --------

    def check_levels(self):
        """defines factorial1 ... factorialN as the exercise does"""
        if self.levels.right:
            self.v.passed("levels")
        else:
            message, hint = self.levels.message()
            self.v.failed("levels", message, hint, chain=self.levels.other_chain())

    def check_no_state(self):
        """keeps no global, static or thread-local variable"""
        if self.source.symtab is None:
            self.v.not_checked("no-state", "gdb finds no debug information for main")
            return
        found = []
        for symbol, is_global in self.source.file_symbols:
            if not symbol.is_variable or symbol.addr_class in (
                    gdb.SYMBOL_LOC_CONST, gdb.SYMBOL_LOC_UNRESOLVED,
                    gdb.SYMBOL_LOC_OPTIMIZED_OUT):
                continue
            if is_constant(symbol.type):
                continue
            thread = symbol.addr_class == gdb.SYMBOL_LOC_COMPUTED
            kind = "a thread-local variable" if thread else (
                "a global variable" if is_global else "a static variable")
            found.append((symbol, kind, None))
        for function in sorted(self.source.functions.values(), key=lambda f: f.start):
            for symbol, kind in self.local_state(function):
                found.append((symbol, f"{kind} in {function.short}", function))
        if not found:
            self.v.passed("no-state")
            return
        self.state_found = True
        found.sort(key=lambda item: item[0].line)
        items = [f"{symbol.name}, {kind} ({self.source.where(symbol.line)})"
                 for symbol, kind, _ in found]
        hint = None
        if any(function is not None for _, _, function in found):
            hint = "drop static: a local variable is made anew on every call"
        else:
            hint = "keep each value in a local variable of the function that needs it"
        self.v.failed("no-state", f"the program keeps state in {names_text(items)}: it must "
                      "keep none, so that each level's value comes from the level below alone",
                      hint)

    def reachable_from(self, function):
        """The functions of the submission's own file that the function calls,
        directly or not, itself first."""
        order, seen = [function], {function.start}
        for current in order:
            for address in sorted(current.references):
                callee = self.source.functions.get(address)
                if callee is not None and callee.start not in seen:
                    seen.add(callee.start)
                    order.append(callee)
        return order

    def check_no_loop(self):
        """has no loop in a level or in a function of its own that a level calls"""
        texts, reported = [], set()
        for number in range(1, self.top + 1):
            level_function = self.levels.found[number]
            for function in self.reachable_from(level_function):
                if not function.backward_jumps or function.start in reported:
                    continue
                reported.add(function.start)
                line = gdb.find_pc_line(function.backward_jumps[0]).line
                where = self.source.where(line)
                if function is level_function:
                    text = f"the loop is in {level(number)} ({where})"
                elif function.number is not None:
                    continue  # reported as that level's own loop
                else:
                    text = f"the loop is in {function.name} ({where}), which {level(number)} calls"
                texts.append(text)
                self.loops.setdefault(number, where)
                self.v.blame(level(number), "loop", text)
        if texts:
            self.v.failed("no-loop", "; ".join(texts) + ": each level makes one step of the "
                          "chain, without a loop", "call the level below once, keep its value "
                          "in temp and return your level's number times temp")
        else:
            self.v.passed("no-loop")

    # -- the calls from gdb -------------------------------------------------

    def call_levels(self):
        """Calls each level from main's first line: factorial1 on its own and
        between the others, each higher level once as it is and then with the
        level below made to return FORCED_BELOW's values."""
        session = self.session
        ones = self.values.setdefault(1, {"results": []})

        def call_one():
            if 1 in self.broken or not alive():
                return
            value, fault, _, _ = session.call(1)
            if fault:
                note(1, fault)
            else:
                ones["results"].append(value)

        def note(number, fault):
            # A level that hangs or crashes below the one called is that
            # level's fault, not the caller's.
            matched = LEVEL_NAME.match(fault.level or "")
            owner = int(matched.group("number")) if matched else number
            self.broken.setdefault(owner if 1 <= owner <= number else number,
                                   self.after_crash(fault))

        call_one()
        for number in range(2, self.top + 1):
            record = self.values.setdefault(number, {"plain": None, "forced": []})
            if alive() and not any(n in self.broken for n in range(1, number)):
                value, fault, below_calls, top = session.call(number)
                if fault:
                    note(number, fault)
                else:
                    record["plain"] = (value, below_calls)
            for forced in FORCED_BELOW:
                if number in self.broken or not alive():
                    break
                value, fault, below_calls, top = session.call(number, forced)
                if fault:
                    note(number, fault)
                    break
                temp = None
                if top is not None and top.temp_address is not None and below_calls:
                    try:
                        temp = int_at(top.temp_address)
                    except gdb.error:
                        temp = None
                record["forced"].append((forced, value, below_calls, temp))
            call_one()
        call_one()

    def plain_value(self, number):
        """What a level gave when called as it is, or None."""
        if number == 1:
            results = self.values.get(1, {}).get("results", [])
            return results[0] if results else None
        plain = self.values.get(number, {}).get("plain")
        return plain[0] if plain else None

    def after_crash(self, fault):
        """A fault that follows a crash may come of the memory that the crash
        left behind: the first crash is the one to name."""
        if self.first_crash is not None:
            return Fault("after", f"{self.first_crash.text}, before this could be checked",
                         fault.level)
        if fault.kind == "crash":
            self.first_crash = fault
        return fault

    def uncalled_reason(self, name):
        return self.program_gone or f"gdb could not call {name}"

    def fault_reason(self, number):
        """Why a level's other checks are not made: its hang, crash or
        runaway calls, when a check reports it."""
        fault = self.broken.get(number)
        return fault.text if fault else None

    def check_values_factorial1(self):
        """factorial1() gives 1 on every call, in any order"""
        check = "values-factorial1"
        if 1 in self.broken:
            self.report_broken(check, 1)
            return
        results = self.values[1]["results"]
        if not results:
            self.v.not_checked(check, "gdb could not call factorial1")
        elif results[0] != 1:
            self.v.failed(check, f"factorial1() gives {results[0]}, expected 1")
        elif any(value != 1 for value in results):
            then = next(value for value in results if value != 1)
            if self.state_found:
                self.v.not_checked(check, f"factorial1() gave 1, then {then}, through the "
                                   "state that no-state names")
            else:
                self.v.failed(check, f"factorial1() gave 1, then {then}: it keeps state "
                              "between calls")
        else:
            self.v.passed(check)

    def report_broken(self, check, number):
        """A level that hangs, crashes or runs away: the first check of it
        says so, unless another check already names the fault."""
        fault = self.broken[number]
        if fault.kind == "hang" and number in self.loops:
            self.v.not_checked(check, f"{fault.text}, held in its loop ({self.loops[number]})")
            self.v.blame(fault.level, "hang", fault.text)
        elif fault.kind in ("runaway", "error", "limit", "after"):
            self.v.not_checked(check, fault.text)
        else:
            self.v.failed(check, fault.text)
            self.v.blame(fault.level, fault.kind if fault.kind in ("hang", "crash") else
                         "crash", fault.text)

    def check_values(self, number):
        """factorialN() gives N × what factorialN-1() returns"""
        check = f"values-{level(number)}"
        name, below = level(number), level(number - 1)
        record = self.values.get(number, {})
        forced = record.get("forced", [])
        if number in self.broken and not forced and record.get("plain") is None:
            self.report_broken(check, number)
            return
        plain = record.get("plain")
        below_plain = self.plain_value(number - 1)
        # What the level below gave in a call of its own is what it gives
        # inside this one, unless the program keeps state: then only the
        # values it was made to return count.
        if plain is not None and plain[1] and below_plain is not None and not self.state_found:
            value = plain[0]
            expected = number * below_plain
            if value != expected:
                hint = f"{number} × {below}()"
                if below_plain != factorial(number - 1):
                    hint += f", which gives {below_plain}"
                self.v.failed(check, f"{name}() gives {value}, expected {expected} ({hint})")
                return
        for forced_value, value, below_calls, _ in forced:
            if not below_calls:
                static = self.static_in(number)
                self.v.not_checked(check, f"{static}, which no-state names" if static else
                                   f"{name} does not call {below}, so its value cannot "
                                   f"follow {below}'s")
                return
            if value != number * forced_value:
                self.v.failed(check, f"{name}() gives {value} when {below}() returns "
                              f"{forced_value}, expected {number * forced_value} "
                              f"({number} × {below}())",
                              f"return {number} times the value that {below}() returned")
                return
        if number in self.broken:
            self.report_broken(check, number)
            return
        if not forced:
            self.v.not_checked(check, self.uncalled_reason(name))
            return
        self.v.passed(check)

    # -- the program's own run --------------------------------------------

    def check_main_prints(self):
        """main prints what factorialN() returned"""
        check = "main-prints"
        name = level(self.top)
        top_calls = [inv for inv in self.main_calls if inv.function.number == self.top]
        if self.run_fault is not None and self.run_fault.kind in ("limit", "error", "after"):
            self.v.not_checked(check, self.run_fault.text)
            return
        if self.run_fault is not None and self.run_fault.level == "main":
            self.v.failed(check, self.run_fault.text)
            self.v.blame("main", self.run_fault.kind if self.run_fault.kind in
                         ("hang", "crash") else "crash", self.run_fault.text)
            return
        if not top_calls:
            self.v.not_checked(check, f"main does not call {name}")
            return
        if self.run_fault is not None:
            self.v.not_checked(check, self.run_fault.text)
            return
        printed = self.read_stdout()
        if printed is None:
            self.v.not_checked(check, "the program's output could not be read")
            return
        expected = self.config.expected.rstrip("\n")
        number = re.search(r"(==\s*)(-?\d+)", expected)
        forced_line = None
        if number:
            forced_line = expected[:number.start(2)] + str(FORCED_TOP) + expected[number.end(2):]
        shown = printed[:200]
        if forced_line and forced_line in printed:
            self.v.passed(check)
        elif number and expected in printed:
            self.v.failed(check, f"main prints {number.group(2)} when {name}() returns "
                          f"{FORCED_TOP}: it must print the value that {name}() returns",
                          f"print the value you obtained from {name}(), not a number of "
                          "your own")
        elif re.search(rf"(?<![0-9]){FORCED_TOP}(?![0-9])", printed):
            self.v.passed(check)
        elif not printed:
            self.v.failed(check, f"main printed nothing when {name}() returned {FORCED_TOP}")
        else:
            self.v.failed(check, f"main printed {shown!r} when {name}() returned "
                          f"{FORCED_TOP}, expected {forced_line or FORCED_TOP!r}")

    def read_stdout(self):
        if not self.config.stdout_path:
            return None
        try:
            with open(self.config.stdout_path, "rb") as output:
                return output.read(1 << 16).decode("utf-8", errors="replace")
        except OSError:
            return None

    def run_reason(self):
        if self.started:
            return self.started
        if self.program_gone:
            return self.program_gone
        return "the program could not be run on from main's first line"

    def check_calls_main(self):
        """main calls factorialN once and no other level"""
        check = "calls-main"
        name = level(self.top)
        called = [inv.function.number for inv in self.main_calls]
        if not called:
            if self.run_fault is not None:
                self.v.not_checked(check, self.run_fault.text)
            else:
                self.v.failed(check, f"main calls no level: it must obtain the value from "
                              f"{name}")
            return
        others = sorted(set(n for n in called if n != self.top))
        count = called.count(self.top)
        if not count:
            self.v.failed(check, f"main calls {names_text(level(n) for n in others)}, "
                          f"expected {name}, the highest level")
        elif others:
            self.v.failed(check, f"main calls {names_text(level(n) for n in others)} as well "
                          f"as {name}: it must call {name} alone")
        elif count > 1:
            self.v.failed(check, f"main calls {name} {times_text(count)}: it must call it "
                          "once and print the value it keeps",
                          f"keep what {name}() returns in a variable and print that")
        else:
            self.v.passed(check)

    # -- calls and temp, from the recorded invocations ----------------------

    def invocations_of(self, number):
        return [inv for inv in self.session.recorder.invocations
                if inv.function.number == number and inv.forced is None and inv.complete]

    def check_calls(self, number):
        """factorialN calls factorialN-1 once per call, and no other level"""
        check = f"calls-{level(number)}"
        name = level(number)
        fault = self.broken.get(number)
        if fault is not None and fault.kind == "runaway":
            # Its calls never ended: what it called on the way tells why.
            for invocation in self.session.recorder.invocations:
                if invocation.function.number == number and invocation.forced is None:
                    message = self.calls_fault(number, invocation)
                    if message:
                        self.v.failed(check, *message)
                        return
            self.v.failed(check, fault.text)
            return
        invocations = self.invocations_of(number)
        if not invocations:
            reason = self.fault_reason(number) or self.uncalled_reason(name)
            self.v.not_checked(check, reason)
            return
        for invocation in invocations:
            message = self.calls_fault(number, invocation)
            if message:
                static = self.static_in(number)
                if static is not None and message[0].startswith(f"{name} returns without"):
                    # The level below is called once, to set the static up.
                    self.v.not_checked(check, f"{static}, which no-state names")
                else:
                    self.v.failed(check, *message)
                return
        self.v.passed(check)

    def static_in(self, number):
        """The first variable of a level that no-state names, in words, or None."""
        for symbol, kind in self.local_state(self.levels.found[number]):
            return f"{symbol.name} in {level(number)} is {kind} ({self.source.where(symbol.line)})"
        return None

    def calls_fault(self, number, invocation):
        name, below = level(number), level(number - 1)
        called = [child.function.number for child in invocation.level_children()]
        if number == 1:
            if not called:
                return None
            if 1 in called:
                return ("factorial1 calls itself: it must call no level",)
            return (f"factorial1 calls {names_text(level(n) for n in sorted(set(called)))}: "
                    "factorial1 must call no level",)
        if not called:
            helpers = [child.function.name for child in invocation.children
                       if child.function.number is None]
            if helpers:
                return (f"{name} calls {helpers[0]} instead of {below}, the level below it",
                        f"call {below}() itself, and multiply what it returns by {number}")
            return (f"{name} returns without calling {below}",)
        if number in called:
            return (f"{name} calls itself: it must call the level below, {below}",)
        higher = sorted(set(n for n in called if n > number))
        if higher:
            return (f"{name} calls {names_text(level(n) for n in higher)}, expected {below}, "
                    "the level below it",)
        count = called.count(number - 1)
        lower = sorted(set(n for n in called if n < number - 1))
        if not count:
            skipped = names_text(level(n) for n in range(max(lower) + 1, number))
            many = number - max(lower) > 2
            return (f"{name} calls {level(max(lower))} directly: {skipped} "
                    f"{'are' if many else 'is'} skipped",)
        if lower:
            return (f"{name} calls {names_text(level(n) for n in lower)} as well as {below}: "
                    f"it must call {below} alone",)
        if count > 1:
            return (f"{name} calls {below} {times_text(count)} per call: it must call it once "
                    "and keep the value in temp",
                    f"use temp where you call {below}() a second time")
        return None

    def check_temp(self, number):
        """factorialN keeps what factorialN-1() returned in a local int temp"""
        check = f"temp-{level(number)}"
        name, below = level(number), level(number - 1)
        function = self.levels.found[number]
        automatic, static = self.local_temp(function)
        if automatic is None:
            if static is not None:
                self.v.not_checked(check, f"temp in {name} is a static variable "
                                   f"({self.source.where(static.line)}), which no-state names")
                return
            for symbol, is_global in self.source.file_symbols:
                if symbol.name == "temp" and symbol.is_variable:
                    self.v.not_checked(check, f"the only temp {name} sees is "
                                       f"{'a global' if is_global else 'a static'} variable "
                                       f"({self.source.where(symbol.line)}), which no-state names")
                    return
            self.v.failed(check, f"{name} has no local temp: it must keep what {below}() "
                          "returned in temp", f"int temp = {below}();")
            return
        if not is_plain_int(automatic.type):
            self.v.failed(check, f"{name}'s temp is {automatic.type}: it must be an int "
                          "(int, const int or std::int32_t)")
            return
        if self.session is None:
            self.v.not_checked(check, self.not_started())
            return
        forced = self.values.get(number, {}).get("forced", [])
        if not forced:
            self.v.not_checked(check, self.fault_reason(number) or
                               self.uncalled_reason(name))
            return
        for forced_value, _, below_calls, temp in forced:
            if not below_calls:
                self.v.not_checked(check, f"{name} does not call {below}")
                return
            if temp is None:
                self.v.not_checked(check, f"gdb could not read {name}'s temp")
                return
            if temp != forced_value:
                self.v.failed(check, f"{name}'s temp is {temp} at its return, but {below}() "
                              f"returned {forced_value}",
                              f"keep what {below}() returns in temp: int temp = {below}();")
                return
        self.v.passed(check)

    def check_no_allocation(self):
        """allocates nothing in its own code"""
        check = "no-allocation"
        if not self.allocations:
            if self.run_fault is not None or self.ran is False:
                self.v.not_checked(check, self.run_fault.text if self.run_fault else
                                   self.run_reason())
            else:
                self.v.passed(check)
            return
        # One finding per function, the one that names best what it made.
        best = {}
        for function, line, called in self.allocations:
            short = re.sub(r"\(\)$", "", function)
            words = allocation_words(called)
            rank = 0 if " a std::" in words else 1 if " with " in words else 2
            if short not in best or rank < best[short][0]:
                best[short] = (rank, words, line)
        items = [f"{short} {words} ({self.source.where(line)})"
                 for short, (_, words, line) in best.items()]
        hint = None
        if any("std::string" in item for item in items):
            hint = "print the text and the value with std::cout << directly"
        self.v.failed(check, f"{names_text(items)}: the program's own code must allocate "
                      "nothing (no new, malloc, std::string or container)", hint)

    # -- the whole session -------------------------------------------------

    def checks(self):
        """Each check's function, by its id."""
        checks = {"levels": self.check_levels, "no-state": self.check_no_state,
                  "no-loop": self.check_no_loop,
                  "values-factorial1": self.check_values_factorial1,
                  "main-prints": self.check_main_prints, "calls-main": self.check_calls_main,
                  "no-allocation": self.check_no_allocation}
        for number in range(1, self.top + 1):
            if number > 1:
                checks[f"values-{level(number)}"] = functools.partial(self.check_values, number)
                checks[f"temp-{level(number)}"] = functools.partial(self.check_temp, number)
            checks[f"calls-{level(number)}"] = functools.partial(self.check_calls, number)
        return checks

    def premise(self, check):
        """Why a check cannot be made, or None.  levels and no-state rest on
        nothing but the debug information; no-allocation on the program's
        run alone; every other check on the levels, and those that call
        them on the program's start as well (temp-factorialN reads its
        variable first); main's checks also on its run."""
        if check in ("levels", "no-state"):
            return None
        if check != "no-allocation" and not self.levels.right:
            return self.levels.reason()
        if check == "no-loop" or check.startswith("temp-"):
            return None
        if self.session is None:
            return self.not_started()
        if check in ("main-prints", "calls-main", "no-allocation") and not self.ran:
            return self.run_reason()
        return None

    def not_started(self):
        return self.started or "gdb could not start the program"

    def run(self):
        self.ran = None
        self.program_gone = None
        try:
            self.prepare()
        except gdb.error as error:
            gdb.write(f"judge: reading the program: {error}\n")
            self.v.not_checked("levels", "gdb could not read the program's debug information")
            return
        self.log_time("the program read")
        if self.started is None:
            stops = Stops()
            recorder = Recorder(self.source)
            self.session = Session(self.config, self.source, recorder, stops)
            self.watch_allocations(recorder)
            if self.levels.right:
                self.call_levels()
            self.log_time("the levels called")
            if alive():
                fault = self.session.run_on(self.top if self.levels.right else None)
                self.ran = True
                self.run_fault = self.after_crash(fault) if fault else None
                self.main_calls = [inv for inv in recorder.invocations
                                   if inv.context == "main" and inv.function.number is not None
                                   and inv.level_parent() is None]
            else:
                self.ran = False
                fault = next(iter(self.broken.values()), None)
                if fault is None:
                    self.program_gone = "the program ended early"
                elif fault.kind == "exit":
                    self.program_gone = fault.text
                else:
                    self.program_gone = f"{fault.text}, and the program had to be killed"
        self.log_time("the program run")
        checks = self.checks()
        for check in self.v.checks:
            reason = self.premise(check)
            if reason:
                self.v.not_checked(check, reason)
            else:
                checks[check]()
        if self.run_fault is not None and self.run_fault.kind in ("hang", "crash"):
            self.v.blame(self.run_fault.level, self.run_fault.kind, self.run_fault.text)
        if alive():
            try:
                quiet("kill")
            except gdb.error:
                pass

    def log_time(self, what):
        gdb.write(f"judge: {what} at {time.monotonic() - STARTED:.3f} s\n")

    def watch_allocations(self, recorder):
        for name in ALLOCATION_FUNCTIONS:
            try:
                recorder.allocation_watches.append(
                    AllocationWatch(f"-qualified {name}", self.source, self.allocations, recorder))
            except (gdb.error, RuntimeError):
                pass
        for function in self.source.functions.values():
            for address, called in function.allocating_calls:
                try:
                    recorder.allocation_watches.append(
                        CallSite(address, function, called, self.allocations, recorder))
                except (gdb.error, RuntimeError) as error:
                    gdb.write(f"judge: no breakpoint on the call at {address:#x}: {error}\n")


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
    bare = re.match(r"\w+", called)
    if bare and bare.group(0) in ALLOCATION_FUNCTIONS + ("strdup", "strndup"):
        return f"allocates with {bare.group(0)}"
    return f"allocates memory through {called}"


def factorial(number):
    product = 1
    for factor in range(2, number + 1):
        product *= factor
    return product


def main():
    # The program runs as the same user: it must not be able to ptrace gdb
    # or open its descriptors through /proc.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_DUMPABLE, 0, 0, 0, 0)
    config = Config(os.environ["JUDGE_CONFIG"])
    verdicts = Verdicts(config.verdicts_fd, config.checks)
    judge = Judge(config, verdicts)
    unmade = "the checker's debugger session could not make this check (see the gdb log)"
    try:
        judge.run()
    except Exception as error:  # every check still gets a verdict
        gdb.write(f"judge stopped: {type(error).__name__}: {error}\n")
    finally:
        verdicts.send(unmade)


main()
