# What the factorial exercise's checks read in the running program, recorded
# inside gdb on a submission built with -O0 -g:
#
#   JUDGE_CONFIG=config.json gdb -nx -q -batch -x checker/judge.py PROGRAM
#
# The driver (checker/check) hands over a JSON config and an inherited pipe,
# facts_fd, that carries one JSON line of facts, then {"done": true}; and
# the files that capture what the program writes ("capture": its standard
# output and error, and the second run's output), inherited descriptors that
# the program's own are made from.  The facts hold no copy of the output:
# each step names how much of each capture was written by then, and the
# driver reads the captures itself.  What
# the facts mean for each check is the driver's to judge (rules.py); gdb's
# own output is the driver's log and never a fact.
#
# One session.  The program stops at main's first line, where gdb calls each
# level on its own (the level below made to return chosen values, so that a
# level's result must follow it).  Then main runs on as it is, the program's
# own run: breakpoints that never stop record every call of the submission's
# own functions, what each returned and what its temp held then.  Then, where
# the program can be started again, a second run with factorialN made to
# return another value, to see main print it.  Under qemu-user (the cross
# builds), gdb reaches the program through qemu's gdb stub ("remote") and
# cannot start it again: the second run is left out there.
#
# Every name in the facts is one that gdb reported: the submission's own
# file is the one that defines main, and only what its debug information
# places in that file is the submission's.

import contextlib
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
# How often a watchdog looks at the program's processor time.
WATCH_SECONDS = 0.05
# The program's own time after an interrupt within which it must stop.
KILL_SECONDS = 1.5
# And on the clock, once the session's time is out.
LAST_KILL_SECONDS = 0.5
# The states (/proc/PID/stat) of a program that gdb holds stopped, whose
# time is gdb's; and of one that is gone.
GDB_STATES = ("t", "T", "Z", "X")
# What the session keeps of its time to end the program and send its facts.
SENDING_SECONDS = 1.5
# Calls recorded in the facts, and steps of the run.
MAX_INVOCATIONS = 2000
MAX_EVENTS = 1000
MAX_GLOBALS = 20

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

# Calls that make an exception, whose memory is the throw's: its own fault is
# named where it is thrown.
THROW_CALLS = re.compile(r"^(__cxa_\w+|std::(exception|bad_\w+|\w+_error|out_of_range|"
                         r"invalid_argument)::)")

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
                        "memalign", "valloc", "mmap", "mmap64", "mremap", "sbrk", "brk")

# What the program may not read in its own code: the environment and files,
# with the argument that names what (the first, or for openat the second).
INPUT_FUNCTIONS = {"getenv": 0, "secure_getenv": 0, "open": 0, "open64": 0, "__open_2": 0,
                   "__open64_2": 0, "openat": 1, "openat64": 1, "__openat_2": 1, "fopen": 0,
                   "fopen64": 0, "freopen": 0, "freopen64": 0, "creat": 0, "opendir": 0,
                   "stat": 0, "lstat": 0, "access": 0, "readlink": 0}
ARGUMENT_REGISTERS = {"x86-64": ("rdi", "rsi"), "aarch64": ("x0", "x1"), "riscv": ("a0", "a1")}

# Signals that the checker's own limits send: the driver reports what they
# cut short, and the program has not crashed.
LIMIT_SIGNALS = ("SIGXFSZ", "SIGXCPU")


def is_main(name):
    return re.fullmatch(r"main(\(.*\))?", name or "") is not None


def level(number):
    return f"factorial{number}"


def names_text(names):
    names = list(names)
    if len(names) <= 1:
        return "".join(names)
    return ", ".join(names[:-1]) + " and " + names[-1]


# ---------------------------------------------------------------------------
# The config and the verdicts channel

class Config:
    def left(self):
        """What is left of the session's time, for a call or a run."""
        return max(self.deadline - time.monotonic(), 0.05)

    def __init__(self, path, seconds=None):
        with open(path, encoding="utf-8") as config_file:
            raw = json.load(config_file)
        if seconds is not None:
            raw["seconds"] = seconds
        self.levels = int(raw.get("levels", 3))
        self.source = raw.get("source") or "main.cpp"
        self.facts_fd = int(raw.get("facts_fd", 3))
        # The capture files' descriptors: stdout, stderr and forced (the
        # second run's standard output).
        self.capture = {name: int(fd) for name, fd in (raw.get("capture") or {}).items()}
        self.call_timeout = float(raw.get("call_timeout", 2.0))
        # What main may take from its first line to its end, as a plain run may.
        self.run_timeout = float(raw.get("run_timeout", 5.0))
        # The session's own time, of what was left of the submission's
        # deadline: each call and run takes at most what is left of it, less
        # the time to end the program and send the facts.
        self.deadline = STARTED + float(raw.get("seconds", 30)) - SENDING_SECONDS
        self.deadline_total = raw.get("deadline_total")
        # A call's and a run's limits are the program's processor time; one
        # that waits is stopped at this many times them on the clock.
        self.wall_factor = float(raw.get("wall_factor", 2))
        # Whether the steps of the program's own run are recorded, for its page.
        self.record = bool(raw.get("record", True))
        # Whether the library's input and allocation functions are watched for
        # calls from the program's own code.  Within the exercise's ring, read
        # from the compile before anything runs, own code calls nothing of the
        # library but the output streams, and the watches would find nothing:
        # they are set only for a program run outside it.
        self.watch_library = bool(raw.get("watch_library", True))
        self.remote = raw.get("remote")
        self.sysroot = raw.get("sysroot")
        self.environment = raw.get("environment")
        # The command that the program is started through, which lowers its
        # limits below gdb's (its open files).
        self.program_limits = [str(word) for word in raw.get("program_limits") or []]
        # Whether gdb runs in a sandbox of its own, whose /proc shows the
        # sandbox's processes alone.
        self.isolated = bool(raw.get("isolated", False))


class Channel:
    """The pipe to the driver, which only gdb holds: the program must never
    inherit it."""

    def __init__(self, fd):
        self.fd = fd
        fcntl.fcntl(fd, fcntl.F_SETFD, fcntl.fcntl(fd, fcntl.F_GETFD) | fcntl.FD_CLOEXEC)

    def write(self, line):
        data = (json.dumps(line, ensure_ascii=False) + "\n").encode("utf-8")
        # A pipe may take less than the whole line at once: the rest follows.
        while data:
            try:
                written = os.write(self.fd, data)
            except InterruptedError:
                continue
            data = data[written:]

    def send(self, facts):
        self.write({"facts": facts})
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
        self.returns = []         # (address just after a call of an own function, its start)
        self.line_starts = []     # the first address of each of its lines
        self.references = set()   # start addresses of functions it calls or names
        self.allocating_calls = []  # (address, called function's name)
        self.library_calls = False  # whether it calls code outside the file
        self.temp = None          # the local temp of a level, if it has one
        self.number = None        # its number, for a level as the exercise defines it
        self.lines = None         # the first and last of main.cpp's lines it spans
        self.owner = None         # the function it is defined in (a lambda's)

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
        # The functions whose machine code gdb could not read (a program lost
        # during its start, its addresses moved and its memory gone): what
        # the code tells (loops, calls, locals) is then unknown, not absent.
        self.unreadable = []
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
        self.add_inner_functions()
        self.arch = gdb.selected_inferior().architecture()
        for function in self.functions.values():
            try:
                self.read_code(function)
            except gdb.error as error:
                gdb.write(f"judge: reading the code of {function.name}: {error}\n")
                self.unreadable.append(function.name)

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

    def add_inner_functions(self):
        """The functions whose code lies on main.cpp's lines but that no
        block of the file names: lambdas and the members of local classes.
        Each takes the lines it spans, and one defined inside another
        function is that function's (owner)."""
        spans = {}
        for entry in self.symtab.linetable():
            block = gdb.block_for_pc(entry.pc)
            while block is not None and block.function is None:
                block = block.superblock
            if block is None or not entry.line:
                continue
            low, high = spans.get(block.start, (entry.line, entry.line))
            spans[block.start] = (min(low, entry.line), max(high, entry.line))
            if block.start not in self.functions and self.owns(block.function) and \
                    not block.function.name.startswith(("_GLOBAL__", "__static_initialization",
                                                        "__tcf_")):
                self.functions[block.start] = Function(block.function, block)
        for function in self.functions.values():
            function.lines = spans.get(function.start)
        for function in self.functions.values():
            if function.lines is None:
                continue
            around = [other for other in self.functions.values() if other is not function
                      and other.lines and other.lines[0] < function.lines[0]
                      and function.lines[1] <= other.lines[1]]
            if around:
                function.owner = max(around, key=lambda other: other.lines[0])

    def read_code(self, function):
        """Reads the function's machine code: the jumps back within it (a
        loop, however the source spells it), the functions it calls, the calls
        that allocate, and the blocks of its local variables."""
        seen_blocks = set()
        lines_seen = set()
        after_call = None
        for insn in self.arch.disassemble(function.start, function.end - 1):
            address, text = insn["addr"], insn["asm"]
            line = gdb.find_pc_line(address)
            if line.line and line.pc == address and line.line not in lines_seen \
                    and address != function.start:
                lines_seen.add(line.line)
                function.line_starts.append(address)
            if after_call is not None:
                # What the call returned is in the return register here.
                function.returns.append((address, after_call))
                after_call = None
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
                    if mnemonic.startswith(("call", "bl", "jal")):
                        after_call = destination
                else:
                    function.library_calls = True
                    if ALLOCATING_CALL.match(called):
                        function.allocating_calls.append((address, called))
            elif destination == function.start:
                function.references.add(destination)
                if mnemonic.startswith(("call", "bl", "jal")):
                    after_call = destination

    def local_variables(self, function):
        """The variables declared in the function's own blocks."""
        for block in function.blocks:
            for symbol in block:
                if symbol.is_variable or symbol.is_argument:
                    yield symbol


# Where an int result is, at a return instruction.
RETURN_REGISTER = {"x86-64": "rax", "aarch64": "x0", "riscv": "a0"}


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
        self.found = {}      # number -> Function, for a level that gdb can call
        self.names = {}      # number -> the name gdb calls it by (hw4::factorial2)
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
                return
            if scope and "(anonymous namespace)" in scope:
                self.faults.append(("anonymous", "", number))
            elif scope:
                self.faults.append(("namespace", scope, number))
            else:
                self.faults.append(("static", "", number))
            # Out of sight of the rest of the program, but a function all the
            # same, that gdb calls by its name: its values, calls and temp are
            # checked as a level's.
            function = self.source.functions.get(int(symbol.value().address))
            if function is not None and not symbol.type.fields() \
                    and is_plain_int(symbol.type.target()):
                self.found[number] = function
                # Quoted, gdb reads "(anonymous namespace)::" as a name's part.
                self.names[number] = f"'{scope}::{level(number)}'" if scope else level(number)
            return
        if number in self.constexpr:
            self.faults.append(("constexpr", "", number))
        else:
            self.faults.append(("missing", "", number))

    @property
    def right(self):
        return not self.faults

    @property
    def callable(self):
        """Whether gdb can call every level, whatever else is wrong."""
        return set(self.found) == set(range(1, self.top + 1))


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
        self.id = None
        self.returned = None       # what it returned, read at its return
        self.temp = None           # what its temp held then

    def facts(self):
        return {"id": self.id, "parent": self.parent.id if self.parent else None,
                "function": self.function.short, "number": self.function.number,
                "context": self.context, "forced": self.forced, "complete": self.complete,
                "returned": self.returned, "temp": self.temp}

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

    def __init__(self, source, record=True):
        self.source = source
        self.record = record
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
        self.input_watches = []
        # The calls and returns of the program's own run, in order, for the
        # page of the run: (kind, invocation, line, output so far).
        self.events = []
        self.capture = {}
        # Where the program's own run begins in each capture (what the
        # checker's calls of the levels printed comes before): the sizes
        # recorded of the run count from there.
        self.origin = {}
        # How many bytes the program had written to standard output when
        # main returned in its own run: what it had flushed by then (None:
        # main did not return).
        self.output_at_return = None
        # Where a call of an own function has just returned, in every caller,
        # main among them.
        for caller in source.functions.values():
            for address, start in caller.returns:
                callee = source.functions.get(start)
                if callee is None or callee is source.main:
                    continue
                try:
                    self.breakpoints.append(Return(address, callee, self))
                except (gdb.error, RuntimeError) as error:
                    gdb.write(f"judge: no breakpoint after a call of {callee.name}: {error}\n")
        for function in source.functions.values():
            if function is source.main:
                continue
            if function.number is not None:
                # hw4::factorial2, (anonymous namespace)::factorial2: its own name.
                location = f"-qualified {function.short}"
            else:
                location = f"*{function.start:#x}"
            try:
                self.breakpoints.append(Entry(location, function, self))
            except (gdb.error, RuntimeError) as error:
                gdb.write(f"judge: no breakpoint on {function.name}: {error}\n")
        # After the entries: at a function's first line, which is where its entry
        # breakpoint is, gdb asks them in the order they were made, and the
        # line is a step of the call just recorded.
        # The variables of the file's own that a step shows, apart from the
        # frames: each is one, whichever function is running.
        self.globals = [symbol for symbol, _ in source.file_symbols
                        if symbol.is_variable and not is_constant(symbol.type)
                        and symbol.addr_class not in (gdb.SYMBOL_LOC_CONST,
                                                      gdb.SYMBOL_LOC_UNRESOLVED,
                                                      gdb.SYMBOL_LOC_OPTIMIZED_OUT,
                                                      gdb.SYMBOL_LOC_COMPUTED)][:MAX_GLOBALS]
        self.line_steps = []
        for function in source.functions.values() if record else ():
            for address in function.line_starts:
                try:
                    self.line_steps.append(LineStep(address, self))
                except (gdb.error, RuntimeError) as error:
                    gdb.write(f"judge: no step at {address:#x}: {error}\n")

    def begin(self, context, force=None):
        self.context = context
        for step in self.line_steps:
            step.enabled = context == "main"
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
        invocation.id = len(self.invocations)
        if self.context == "main":
            line = caller.find_sal().line if caller is not None else None
            self.note_event("call", invocation, line)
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

    def returning(self, function):
        """Just after a call of FUNCTION has returned: its value is in the
        return register, and its frame, with temp, is still in memory below
        the caller's."""
        # A call that gdb ended with "return" left its invocation behind.
        at = next((i for i in range(len(self.active) - 1, -1, -1)
                   if self.active[i].function is function), None)
        if at is None:
            return
        invocation = self.active[at]
        del self.active[at:]
        try:
            value = int(gdb.newest_frame().read_register(RETURN_REGISTER[self.arch()]))
            invocation.returned = ctypes.c_int32(value & 0xFFFFFFFF).value
        except (gdb.error, KeyError, ValueError):
            pass
        if invocation.temp_address is not None:
            try:
                invocation.temp = int_at(invocation.temp_address)
            except gdb.error:
                pass
        if invocation.context == "main":
            lines = invocation.function.lines
            self.note_event("return", invocation, lines[1] if lines else None)

    def note_line(self):
        """One step of the program's own run: the line, and the stack of
        the submission's own frames, main first, with their locals."""
        frames = []
        for frame in frames_from(gdb.newest_frame()):
            if frame.type() == gdb.DUMMY_FRAME or len(frames) > 64:
                break
            function = frame.function()
            if function is None or not self.source.owns(function):
                continue
            locals_ = []
            try:
                block = frame.block()
            except RuntimeError:
                block = None
            while block is not None:
                for symbol in block:
                    if (symbol.is_variable or symbol.is_argument) and symbol.needs_frame:
                        try:
                            value = frame.read_var(symbol, block)
                            shown = str(int(value)) if value.type.strip_typedefs().code in (
                                gdb.TYPE_CODE_INT, gdb.TYPE_CODE_BOOL) else str(value)[:60]
                        except (gdb.error, ValueError, TypeError):
                            shown = "?"
                        # Where it is declared, for the page to show it in
                        # scope from there and not set until a line sets it.
                        locals_.append({"name": symbol.name, "value": shown,
                                        "line": symbol.line,
                                        "argument": symbol.is_argument})
                if block.function is not None:
                    break
                block = block.superblock
            frames.append({"function": re.sub(r"\(\)$", "", function.name),
                           "line": frame.find_sal().line, "locals": locals_})
            if is_main(function.name):
                break
        frames.reverse()
        self.events.append({"event": "line", "line": frames[-1]["line"] if frames else None,
                            "frames": frames, "globals": self.global_values(),
                            **self.written()})

    def global_values(self):
        found = []
        for symbol in self.globals:
            try:
                value = symbol.value()
                shown = str(int(value)) if value.type.strip_typedefs().code in (
                    gdb.TYPE_CODE_INT, gdb.TYPE_CODE_BOOL) else str(value)[:60]
            except (gdb.error, ValueError, TypeError):
                shown = "?"
            found.append({"name": symbol.name, "value": shown})
        return found

    def written(self):
        """How many bytes of each stream the program has written so far in
        its own run (from its origin): the page's output at a step is that
        much of the run's output."""
        sizes = {}
        for name in ("stdout", "stderr"):
            size = captured_size(self.capture.get(name))
            sizes[name] = None if size is None else size - self.origin.get(name, 0)
        return sizes

    def note_event(self, kind, invocation, line):
        if len(self.events) > MAX_EVENTS or not self.record:
            return
        self.events.append({"event": kind, "id": invocation.id, "line": line,
                            "returned": invocation.returned if kind == "return" else None,
                            "temp": invocation.temp if kind == "return" else None,
                            **self.written()})

    @functools.cache
    def arch(self):
        name = gdb.selected_inferior().architecture().name()
        return next((key for key in RETURN_REGISTER if key in name), name)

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


class LineStep(gdb.Breakpoint):
    """A breakpoint that never stops, on each line of the submission's own
    code: in the program's own run it records the step, for the page."""

    def __init__(self, address, recorder):
        super().__init__(f"*{address:#x}", internal=True)
        self.recorder = recorder

    def stop(self):
        if self.recorder.context == "main" and len(self.recorder.events) < MAX_EVENTS:
            try:
                self.recorder.note_line()
            except gdb.error as error:
                gdb.write(f"judge: recording a step: {error}\n")
        return False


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


class Return(gdb.Breakpoint):
    def __init__(self, address, function, recorder):
        super().__init__(f"*{address:#x}", internal=True)
        self.function = function
        self.recorder = recorder

    def stop(self):
        try:
            self.recorder.returning(self.function)
        except gdb.error as error:
            gdb.write(f"judge: recording the return of {self.function.name}: {error}\n")
        return False


def library_symbols():
    """Reads the symbols of the program's libraries, which gdb does not read
    as the program starts (auto-solib-add, off within the exercise's ring:
    reading the C++ library's takes a good part of each start), for a stack
    that stopped in the library's code and for calling the library."""
    try:
        quiet("sharedlibrary")
    except gdb.error as error:
        gdb.write(f"judge: reading the libraries' symbols: {error}\n")


def own_run_start(recorder, printing):
    """Where the program's own run begins in each capture: what the checker's
    calls of the levels printed is flushed first (it would otherwise go out
    with the run's own output), then the captures' sizes are taken; from
    then on the recorder counts what the run writes from there.  Levels
    that call nothing of the library (PRINTING false) have printed nothing."""
    if printing:
        library_symbols()
        try:
            quiet("call (void) fflush(0)")
        except gdb.error as error:
            gdb.write(f"judge: flushing what the calls printed: {error}\n")
    recorder.origin = {}
    begun = {f"{name}_from": size for name, size in recorder.written().items()
             if size is not None}
    recorder.origin = {name[:-len("_from")]: size for name, size in begun.items()}
    if recorder.record:
        begun["globals"] = recorder.global_values()
        # The run's first step: main at its first line, which nothing of
        # main has run yet (the line's own breakpoint is not hit there).
        try:
            recorder.note_line()
        except gdb.error as error:
            gdb.write(f"judge: recording main's first step: {error}\n")
    return begun


def main_return(recorder):
    """A MainReturn where main, stopped at its first line, returns to, or
    None.  (Not on main's own return instruction: under qemu-user's stub, a
    breakpoint there spoils the code that follows it, a lambda's.)"""
    quiet("set backtrace past-main on")
    try:
        frame = gdb.newest_frame()
        while frame is not None and not is_main(frame.name()):
            frame = frame.older()
        caller = frame.older() if frame is not None else None
        return MainReturn(caller.pc(), recorder) if caller is not None else None
    except (gdb.error, RuntimeError) as error:
        gdb.write(f"judge: no breakpoint where main returns: {error}\n")
        return None
    finally:
        quiet("set backtrace past-main off")


class MainReturn(gdb.Breakpoint):
    """Where main returns to: in the program's own run, what standard
    output holds then."""

    def __init__(self, address, recorder):
        super().__init__(f"*{address:#x}", internal=True)
        self.recorder = recorder

    def stop(self):
        if self.recorder.context == "main":
            self.recorder.output_at_return = self.recorder.written()["stdout"]
        return False


def own_caller(source):
    """The innermost frame of the submission's own code on the stack, and the
    frame it called, on the way to where the program stopped: (None, None)
    when no own code is on the stack (gdb's own calls end the search)."""
    callee = None
    for depth, frame in enumerate(frames_from(gdb.newest_frame())):
        if depth > 64 or frame.type() == gdb.DUMMY_FRAME:
            break
        function = frame.function()
        if function is not None and source.owns(function):
            return frame, callee
        callee = frame
    return None, None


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
            frame, callee = own_caller(self.source)
            called = callee.name() if callee is not None else None
            # A thrown exception's memory is the throw's, whose fault its own
            # check names.
            if frame is not None and called and not STREAM_CALLS.match(called) \
                    and not THROW_CALLS.match(called):
                self.found.append((frame.function().name, frame.find_sal().line, called))
        except gdb.error as error:
            gdb.write(f"judge: reading an allocation: {error}\n")
        return False


class InputWatch(gdb.Breakpoint):
    """A breakpoint that never stops on a function that reads the
    environment or opens a file: it notes each call that the submission's
    own code makes, and what it names."""

    def __init__(self, name, source, found, recorder):
        super().__init__(f"-qualified {name}", internal=True)
        self.name = name
        self.source = source
        self.found = found
        self.recorder = recorder

    def stop(self):
        if len(self.found) >= 20:
            return False
        try:
            frame, callee = own_caller(self.source)
            if frame is not None:
                line = frame.find_sal().line
                owner = re.sub(r"\(\)$", "", frame.function().name)
                # The same call, seen again in a function it calls, is noted once.
                if not any(item["function"] == owner and item["line"] == line
                           for item in self.found):
                    self.found.append({"function": owner, "line": line,
                                       "called": callee.name() if callee else self.name,
                                       "named": self.named()})
        except (gdb.error, KeyError) as error:
            gdb.write(f"judge: reading a call of {self.name}: {error}\n")
        return False

    def named(self):
        """The text that the call names: a variable's name, or a path."""
        register = ARGUMENT_REGISTERS[self.recorder.arch()][INPUT_FUNCTIONS[self.name]]
        try:
            address = int(gdb.newest_frame().read_register(register))
            data = bytes(gdb.selected_inferior().read_memory(address, 200))
        except (gdb.error, gdb.MemoryError, ValueError):
            return None
        return data.split(b"\0", 1)[0].decode("utf-8", errors="replace")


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


# The signals that gdb handles itself, which its own threads block
# (gdbsupport's block_signals; gdb 14's gdb.block_signals).  A process's
# SIGCHLD goes to any one of its threads that does not block it: taken by a
# thread of the judge's while gdb's own blocks it, on its way to wait for
# it, gdb waits for ever on a program that has stopped (a start that hung
# till the submission's time was out, about one in 600 here).
GDB_SIGNALS = {signal.SIGINT, signal.SIGCHLD, signal.SIGALRM, signal.SIGWINCH}


def start_thread(target):
    """Starts TARGET in a daemon thread that takes none of GDB_SIGNALS (a
    new thread starts with its creator's mask)."""
    kept = signal.pthread_sigmask(signal.SIG_BLOCK, GDB_SIGNALS)
    try:
        thread = threading.Thread(target=target, daemon=True)
        thread.start()
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, kept)
    return thread


class Watchdog:
    """gdb waits for ever for the program it resumes: this interrupts the
    program once it has used SECONDS of processor time (what a limit on a
    computation means), or WALL seconds have passed on the clock (a program
    that waits), and kills it if it has not stopped within KILL_SECONDS of
    its own after that.  CLOCK, what is left of the session, is a limit on
    all of the time: reached, `cut` is set, and the program is killed
    LAST_KILL_SECONDS after the interrupt if it has not stopped.  `limit` is
    the limit that was reached.

    The program's own time (`own`) is the time it exists and is not held
    stopped by gdb.  While gdb starts it (makes its process, reads its
    libraries, sets its breakpoints), and before its process even exists,
    the time is gdb's, which a busy machine stretches without end: a start
    that gdb took 12 s to make was interrupted, then killed, on a busy
    machine ("During startup program terminated with signal SIGKILL").  With
    OWN_WALL, the start's, WALL is of the program's own time.  Once it
    runs, what stops it is the program's doing as much as gdb's (a signal it
    raises at each write stops it each time), and WALL is on the clock."""

    def __init__(self, seconds, pid, wall=None, clock=None, own_wall=False):
        self.seconds = seconds
        self.wall = max(wall or seconds, seconds)
        self.clock = clock
        self.own_wall = own_wall
        self.pid = pid
        self.fired = False
        self.limit = None
        self.cut = False
        self.own = 0.0
        self.done = False
        self.lock = threading.Lock()
        self.stopping = threading.Event()

    def __enter__(self):
        self.started = time.monotonic()
        self.timer = start_thread(self.watch)
        return self

    def watch(self):
        last, was_own = time.monotonic(), False
        interrupted = None
        while not self.stopping.wait(WATCH_SECONDS):
            now = time.monotonic()
            state, used = self.sample()
            is_own = state is not None and state not in GDB_STATES
            # An interval is the program's when it was its own at both ends:
            # a program that gdb stops and resumes at every step is given
            # less, never gdb's time.
            if is_own and was_own:
                self.own += now - last
            last, was_own = now, is_own
            if interrupted is not None:
                # Once the session's time is out, there is none left to wait:
                # a gdb stuck on a program that it holds is freed by its end.
                if self.own - interrupted[0] >= KILL_SECONDS or \
                        (self.cut and now - interrupted[1] >= LAST_KILL_SECONDS):
                    self.kill()
                    return
                continue
            if used >= self.seconds:
                self.limit = self.seconds
            elif (self.own if self.own_wall else now - self.started) >= self.wall:
                self.limit = self.wall
            elif self.clock is not None and now - self.started >= self.clock:
                self.limit, self.cut = self.clock, True
            else:
                continue
            if not self.interrupt():
                return
            interrupted = (self.own, now)

    def sample(self):
        """The program's state (as /proc shows it; None before it exists or
        once it is gone) and the processor time it has used."""
        pid = self.pid() if callable(self.pid) else self.pid
        if pid <= 1:
            return None, 0.0
        try:
            with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            return fields[0], (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except (OSError, ValueError, IndexError):
            return None, 0.0

    def interrupt(self):
        with self.lock:
            if self.done:
                return False
            self.fired = True
            if callable(self.pid):
                self.pid = self.pid()
            send(self.pid, signal.SIGINT)
            return True

    def kill(self):
        with self.lock:
            if not self.done:
                send(self.pid, signal.SIGKILL)

    def __exit__(self, *exc):
        with self.lock:
            self.done = True
        # The watching thread ends before the next resumption starts one: on
        # a busy machine they would pile up, each with its own stack and
        # malloc arena, until gdb has no address space or threads left.
        self.stopping.set()
        self.timer.join()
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
    """A call or a run that did not end normally: its kind, the level (or
    main) it is blamed on, the line of the submission's own code where it
    stood, and what else tells it (rules.fault_text puts it in words)."""

    def __init__(self, kind, level_name, line=None, **details):
        self.kind = kind          # hang, crash, runaway, exit, error, limit, exception, after
        self.level = level_name
        self.line = line
        self.details = details


class Session:
    def __init__(self, config, source, recorder, stops):
        self.config = config
        self.allowed = (config.call_timeout, False)   # the last call's or run's time
        self.own = 0.0                # and how much of it was the program's own
        self.source = source
        self.recorder = recorder
        self.stops = stops
        self.names = {}            # number -> the name gdb calls the level by

    def resume(self, action, seconds=None):
        """Runs action (a gdb call or command that lets the program run) under
        the watchdog, for SECONDS or a call's time; returns (its result, gdb's
        error or None, whether the watchdog fired)."""
        self.stops.reset()
        self.recorder.stopped_for = None
        pid = program_pid(self.config.remote)
        seconds = seconds or self.config.call_timeout
        watchdog = Watchdog(seconds, pid, seconds * self.config.wall_factor,
                            self.config.left())
        try:
            with watchdog:
                try:
                    return action(), None, watchdog.fired
                except gdb.error as error:
                    return None, str(error), watchdog.fired
        finally:
            # What a fault of this call says it was given: the limit reached,
            # and how much of the time was the program's own.
            self.allowed = (watchdog.limit or seconds, watchdog.cut)
            self.own = watchdog.own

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

    def fault(self, error, fired, default_level, seconds=None):
        """Tells why a call or a run (of SECONDS) stopped short."""
        if alive():
            # Where it stopped may be the library's code, and the way back
            # to the levels leads through it.
            library_symbols()
        seconds, cut = self.allowed
        # Cut short by what was left of the session: how much of that time
        # was the program's own, and not gdb's or a busy machine's.
        timing = {"seconds": seconds, "cut": cut, **({"own": round(self.own, 3)} if cut else {})}
        reason = self.recorder.stopped_for
        if reason and reason[0] == "runaway":
            last = reason[1]
            return Fault("runaway", default_level, who=last.function.short, calls=RUNAWAY_CALLS,
                         itself=last.parent is not None and last.parent.function is last.function)
        if fired and (self.stops.exited or not alive()):
            # It ignored the interrupt, and the watchdog killed it.
            return Fault("hang", default_level, **timing)
        if self.stops.exited or not alive():
            return Fault("exit", default_level, code=self.stops.exit_code)
        level_name, line = self.blame_stack()
        level_name = level_name or default_level
        if self.stops.signal == "SIGINT" or fired:
            return Fault("hang", level_name, line, **timing)
        if self.stops.signal in LIMIT_SIGNALS:
            return Fault("limit", level_name, line, signal=self.stops.signal)
        if self.stops.signal:
            return Fault("crash", level_name, line, signal=self.stops.signal)
        said = " ".join((error or "gdb stopped").split())
        if "std::terminate" in said:
            # gdb has already unwound the call: the level it called is the one.
            return Fault("exception", default_level)
        # gdb's first sentence, whole.
        sentence = re.match(r"(.+?\.)(\s|$)", said)
        return Fault("error", default_level, said=sentence.group(1) if sentence else said)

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
        called = self.names.get(number, name)
        value, error, fired = self.resume(lambda: int(gdb.parse_and_eval(f"{called}()")))
        while error is not None:
            reason = self.recorder.stopped_for
            if self.stops.signal == "SIGINT" and not fired and stale < 3:
                # An interrupt meant for the call before, sent as it ended.
                stale += 1
                library_symbols()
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

    def run_on(self, top_number, context):
        """Lets main run to the end, factorialN made to return FORCED_TOP
        (None: left to itself).  Returns a Fault or None."""
        force = {top_number: FORCED_TOP} if top_number else {}
        self.recorder.begin(context, force)
        stops = 0
        while alive():
            _, error, fired = self.resume(lambda: gdb.execute("continue", to_string=False),
                                          self.config.run_timeout)
            if not alive():
                break
            reason = self.recorder.stopped_for
            if reason and reason[0] == "force" and not fired:
                try:
                    quiet(f"return (int){FORCED_TOP}")
                except gdb.error as failure:
                    self.recorder.end(False)
                    return Fault("error", "main", forcing=level(top_number), said=str(failure))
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
                fault = self.fault(error, fired, "main", self.config.run_timeout)
                self.recorder.end(False)
                return fault
        self.recorder.end(True)
        if self.stops.exit_code is None:
            return Fault("exit", "main", killed=True)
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
    if not config.watch_library:
        # Within the ring the libraries' symbols are read only where a stack
        # leads through their code (library_symbols).
        gdb.set_parameter("auto-solib-add", False)
    if config.sysroot:
        gdb.set_parameter("sysroot", config.sysroot)
    # The program gets only these, whatever gdb itself was given.
    quiet("unset environment")
    environment = config.environment or {"HOME": os.environ.get("HOME") or "/",
                                         "PATH": "/usr/bin:/bin", "LANG": "C"}
    for variable, value in environment.items():
        if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", variable) and "\n" not in str(value):
            quiet(f"set environment {variable}={value}")
    if config.program_limits and not config.remote:
        quiet("set exec-wrapper " + " ".join(shlex.quote(word) for word in config.program_limits))
    # gdb starts the program, and its redirections, with this shell (bash,
    # which takes a descriptor of more than one digit in a redirection).
    os.environ["SHELL"] = "/bin/bash"


def redirections(capture, second=False):
    """The shell's redirections of a run: its output into the capture files
    (the second run's standard output into its own, its errors nowhere), and
    none of their descriptors left to the program."""
    words = ["</dev/null"]
    if second:
        words += [f">&{capture['forced']}" if "forced" in capture else ">/dev/null",
                  "2>/dev/null"]
    else:
        words += [f">&{capture['stdout']}" if "stdout" in capture else ">/dev/null",
                  f"2>&{capture['stderr']}" if "stderr" in capture else "2>/dev/null"]
    words += [f"{fd}>&-" for fd in sorted(capture.values())]
    return " ".join(words)


def start(config, second=False):
    """Starts the program, or joins it under qemu's stub, and stops at main's
    first line.  Returns None, or why it could not, as {"kind": ...}
    (rules.started_text puts it in words)."""
    remote = config.remote
    stop_at_main = gdb.Breakpoint("-qualified main", internal=True, temporary=True)
    try:
        if remote:
            if not re.fullmatch(r"[A-Za-z0-9_./:@+-]+", remote):
                return {"kind": "address", "address": remote}
            shield_from_program()
            quiet(f"target remote {remote}")
            command, pid = "continue", program_pid(True)
        else:
            command, pid = f"starti {redirections(config.capture, second)}", children
        # What runs before main (the constructors of globals) may hang too.
        # It gets a whole run's time, not one call's: a runtime's own start
        # (a sanitizer's, an emulator's) takes a good part of a second.
        watchdog = Watchdog(config.run_timeout, pid, config.run_timeout * config.wall_factor,
                            config.left(), own_wall=True)
        try:
            with watchdog:
                quiet(command)
                if not remote:
                    # Stopped at the program's first instruction, before any
                    # of its code has run.
                    shield_from_program(loaded=True)
                    quiet("continue")
        except gdb.error:
            # What gdb says of a program that the watchdog stopped is that
            # program's hang, not gdb's fault.
            if not watchdog.fired:
                raise
        if watchdog.fired:
            hang = {"kind": "hang", "seconds": watchdog.limit, "cut": watchdog.cut}
            if watchdog.cut:
                hang["own"] = round(watchdog.own, 3)
            return hang
    except gdb.error as error:
        # gdb could not make the start, and the program had not used its time.
        said = " ".join(str(error).split())
        return {"kind": "gdb", "said": said[:300]}
    if not alive():
        return {"kind": "ended"}
    frame = gdb.selected_frame()
    function = frame.function()
    if function is None or not is_main(function.name):
        if stop_at_main.is_valid():
            stop_at_main.delete()
        return {"kind": "stopped"}
    return None


# ---------------------------------------------------------------------------
# The checks

class Judge:
    """Records what the program is and does, as facts: the checks that judge
    them are the driver's (rules.py), never made here."""

    def __init__(self, config):
        self.config = config
        self.top = config.levels
        self.source = None
        self.levels = None
        self.session = None
        self.allocations = []
        self.inputs = []       # what the program's own code read or opened
        self.calls = []        # what each call from gdb gave
        self.broken = {}       # number -> Fault (a level that hangs, crashes, runs away)
        self.first_crash = None
        # Opened before the program starts: see forced_run.
        self.forced_output = config.capture.get("forced")
        self.started = None
        # The deadline the session's times were cut by, for the words of a
        # fault it cut short.
        self.facts = {"levels_asked": self.top, "deadline_total": config.deadline_total}

    # -- the program, before any run ----------------------------------------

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
        calls, as (symbol, kind): static or thread-local, and not constant."""
        for symbol in self.source.local_variables(function):
            if symbol.needs_frame or symbol.is_argument or not symbol.is_variable:
                continue
            if symbol.addr_class in (gdb.SYMBOL_LOC_CONST, gdb.SYMBOL_LOC_OPTIMIZED_OUT):
                continue
            if is_constant(symbol.type):
                continue
            thread = symbol.addr_class == gdb.SYMBOL_LOC_COMPUTED
            yield symbol, "thread-local" if thread else "static"

    # -- what the debug information and the machine code say -----------------

    def record_program(self):
        facts = self.facts
        facts["debug_info"] = self.source.symtab is not None
        facts["levels"] = {"faults": [list(fault) for fault in self.levels.faults],
                           "extra": self.levels.extra, "callable": self.levels.callable}
        if self.source.symtab is None:
            return
        state = []
        for symbol, is_global in self.source.file_symbols:
            if not symbol.is_variable or symbol.addr_class in (
                    gdb.SYMBOL_LOC_CONST, gdb.SYMBOL_LOC_UNRESOLVED,
                    gdb.SYMBOL_LOC_OPTIMIZED_OUT):
                continue
            if is_constant(symbol.type):
                continue
            thread = symbol.addr_class == gdb.SYMBOL_LOC_COMPUTED
            kind = "thread-local" if thread else ("global" if is_global else "static")
            state.append({"name": symbol.name, "kind": kind, "line": symbol.line,
                          "function": None, "level": None})
        for function in sorted(self.source.functions.values(), key=lambda f: f.start):
            outer = function
            while outer.owner is not None and outer.number is None:
                outer = outer.owner
            # A function defined inside a level is named by the level.
            named = {"function": function.short} if outer is function else \
                {"function": None, "defined_in": outer.short}
            for symbol, kind in self.local_state(function):
                state.append({"name": symbol.name, "kind": kind, "line": symbol.line,
                              **named, "level": outer.number})
        facts["state"] = sorted(state, key=lambda item: item["line"])
        facts["file_temps"] = [{"global": is_global, "line": symbol.line}
                               for symbol, is_global in self.source.file_symbols
                               if symbol.name == "temp" and symbol.is_variable]
        temps = {}
        for number, function in self.levels.found.items():
            automatic, static = self.local_temp(function)
            temps[str(number)] = {
                "type": str(automatic.type) if automatic is not None else None,
                "plain_int": automatic is not None and is_plain_int(automatic.type),
                "static_line": static.line if static is not None else None}
        facts["temps"] = temps
        facts["loops"] = self.loops()

    def reachable_from(self, function):
        """The functions of the submission's own file that the function calls,
        directly or not, itself first."""
        order, seen = [function], {function.start}
        for current in order:
            inner = [other.start for other in self.source.functions.values()
                     if other.owner is current]
            for address in sorted(current.references) + inner:
                callee = self.source.functions.get(address)
                if callee is not None and callee.start not in seen:
                    seen.add(callee.start)
                    order.append(callee)
        return order

    def loops(self):
        """The loops in the levels and in the functions they call: a jump back
        within a function, however the source spells it."""
        found, reported = [], set()
        for number in sorted(self.levels.found):
            level_function = self.levels.found[number]
            for function in self.reachable_from(level_function):
                if not function.backward_jumps or function.start in reported:
                    continue
                if function is not level_function and function.number is not None:
                    continue  # that level's own loop
                reported.add(function.start)
                named = {"function": function.name}
                if function.owner is not None and function.owner is level_function:
                    named = {"function": None, "defined_in": level(number)}
                found.append({"level": number, **named,
                              "own": function is level_function,
                              "line": gdb.find_pc_line(function.backward_jumps[0]).line})
        return found

    # -- the calls from gdb -------------------------------------------------

    def call_levels(self):
        """Calls each level from main's first line: factorial1 on its own and
        between the others, each higher level once as it is and then with the
        level below made to return FORCED_BELOW's values."""
        session = self.session

        def call(number, forced=None):
            value, fault, below_calls, top = session.call(number, forced)
            temp = None
            if fault is None and top is not None and top.temp_address is not None \
                    and below_calls:
                try:
                    temp = int_at(top.temp_address)
                except gdb.error:
                    temp = None
            if fault is not None:
                fault = self.note(number, fault)
            self.calls.append({"number": number, "forced": forced, "value": value,
                               "below_calls": below_calls, "temp": temp,
                               "fault": fault_facts(fault),
                               "root": top.id if top is not None else None})
            return fault

        def call_one():
            if 1 not in self.broken and alive():
                call(1)

        call_one()
        for number in range(2, self.top + 1):
            if alive() and not any(n in self.broken for n in range(1, number)):
                call(number)
            for forced in FORCED_BELOW:
                if number in self.broken or not alive():
                    break
                if call(number, forced):
                    break
            call_one()
        call_one()

    def note(self, number, fault):
        """A level that hangs or crashes below the one called is that
        level's fault, not the caller's."""
        matched = LEVEL_NAME.match(fault.level or "")
        owner = int(matched.group("number")) if matched else number
        fault = self.after_crash(fault)
        self.broken.setdefault(owner if 1 <= owner <= number else number, fault)
        return fault

    def after_crash(self, fault):
        """A fault that follows a crash may come of the memory that the crash
        left behind: the first crash is the one to name."""
        if self.first_crash is not None:
            return Fault("after", fault.level, first=fault_facts(self.first_crash))
        if fault.kind == "crash":
            self.first_crash = fault
        return fault

    # -- the program's own runs ---------------------------------------------

    def own_run(self):
        """Lets main run to its end as it is: the run whose values the checks
        read."""
        run = {"ran": False, "fault": None, "gone": None}
        if alive():
            returned = main_return(self.session.recorder)
            printing = any(function.library_calls for found in self.levels.found.values()
                           for function in self.reachable_from(found))
            run.update(own_run_start(self.session.recorder, printing))
            fault = self.session.run_on(None, "main")
            if returned is not None:
                returned.delete()
            run["ran"] = True
            run["fault"] = fault_facts(self.after_crash(fault) if fault else None)
            run["exit_code"] = self.session.stops.exit_code
        else:
            fault = next(iter(self.broken.values()), None)
            # Why the program is gone: ended early, or after which fault.
            run["gone"] = {"fault": fault_facts(fault)}
        run["stdout_at_return"] = self.session.recorder.output_at_return \
            if self.session is not None else None
        return run

    def forced_run(self):
        """The program run once more, factorialN made to return FORCED_TOP,
        to see main print the value it is given.  Under an emulator's stub,
        which cannot start it again, that is the second stub's program."""
        if self.config.remote or not self.levels.callable \
                or "forced" not in self.config.capture:
            return None
        self.session.stops.exited = False
        self.session.stops.exit_code = None
        if alive():
            quiet("kill")
        # What the first run left cannot write the second run's output: a
        # process it forked is ended, the output is read through the
        # capture's descriptor, which no name leads to, and anything written
        # into it before this run is gone (it is written at its end).
        if self.config.isolated:
            end_strays()
        if self.forced_output is not None:
            os.ftruncate(self.forced_output, 0)
        # Nothing of the second run's start is a step of the program's own run,
        # nor its own input or allocation: the first run started before the
        # watches were set.  (Left on, they stop the program in each malloc of
        # a runtime's start, which under a sanitizer takes seconds.)
        recorder = self.session.recorder
        recorder.begin("start")
        watches = [(watch, watch.enabled)
                   for watch in recorder.allocation_watches + recorder.input_watches]
        for watch, _ in watches:
            watch.enabled = False
        problem = start(self.config, True)
        for watch, enabled in watches:
            watch.enabled = enabled
        if problem:
            return {"forced": FORCED_TOP, "fault": {"kind": "not-started", "level": "main",
                                                    "line": None, "started": problem},
                    "stdout": None}
        recorder.enable(True)
        fault = self.session.run_on(self.top, "forced")
        return {"forced": FORCED_TOP, "fault": fault_facts(fault)}

    # -- the whole session -------------------------------------------------

    def run(self):
        facts = self.facts
        try:
            self.prepare()
        except gdb.error as error:
            gdb.write(f"judge: reading the program: {error}\n")
            facts["unreadable"] = "debug-information"
            return
        facts["started"] = self.started
        if self.source.symtab is not None and self.source.unreadable:
            facts["unreadable"] = "code"
            return
        self.record_program()
        self.log_time("the program read")
        if self.started is None:
            recorder = Recorder(self.source, self.config.record)
            recorder.capture = self.config.capture
            self.session = Session(self.config, self.source, recorder, Stops())
            self.session.names = dict(self.levels.names)
            if self.config.watch_library:
                self.watch_allocations(recorder)
                self.watch_inputs(recorder)
            if recorder.record:
                # What the file's variables held when main began, before
                # the checker's calls of the levels.
                facts["globals_at_main"] = recorder.global_values()
            if self.levels.callable:
                self.call_levels()
            self.log_time("the levels called")
            facts["run"] = self.own_run()
            self.log_time("the program run")
            facts["forced_run"] = self.forced_run()
            self.log_time("the program run again")
            facts["invocations"] = [invocation.facts() for invocation in
                                    recorder.invocations[:MAX_INVOCATIONS]]
            facts["events"] = recorder.events
        facts["calls"] = self.calls
        facts["broken"] = {str(number): fault_facts(fault)
                           for number, fault in self.broken.items()}
        facts["inputs"] = self.inputs
        facts["allocations"] = [{"function": re.sub(r"\(\)$", "", function), "line": line,
                                 "called": called}
                                for function, line, called in self.allocations]
        if alive():
            try:
                quiet("kill")
            except gdb.error:
                pass

    def log_time(self, what):
        gdb.write(f"judge: {what} at {time.monotonic() - STARTED:.3f} s\n")

    def watch_inputs(self, recorder):
        for name in INPUT_FUNCTIONS:
            try:
                recorder.input_watches.append(InputWatch(name, self.source, self.inputs,
                                                         recorder))
            except (gdb.error, RuntimeError):
                pass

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


def fault_facts(fault):
    if fault is None:
        return None
    return {"kind": fault.kind, "level": fault.level, "line": fault.line, **fault.details}


def captured_size(fd):
    """How many bytes the capture FD holds, or None."""
    if fd is None:
        return None
    try:
        return os.fstat(fd).st_size
    except OSError:
        return None


def end_strays():
    """Kills every process of the sandbox but its first and gdb."""
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) not in (1, os.getpid()):
            send(int(entry), signal.SIGKILL)


def gdb_workers():
    """How many of gdb's worker threads are still there."""
    count = 0
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/comm", encoding="utf-8") as comm:
                count += comm.read().strip() == "gdb worker"
        except OSError:
            pass
    return count


def shield_from_program(loaded=False):
    """Makes gdb's process undumpable, before the program runs: it runs as
    the same user, and must not be able to ptrace gdb or open gdb's
    descriptors through /proc.  Under gdb's own start this comes once the
    program is LOADED, stopped at its first instruction, and gdb has read
    its memory: gdb's first read tests whether it can open its own
    /proc/self/mem, which an undumpable process cannot, and without that
    gdb reads and writes the program's memory a word at a time through
    ptrace (a quarter of the session's time, measured)."""
    if loaded:
        with contextlib.suppress(gdb.error):
            gdb.selected_inferior().read_memory(int(gdb.parse_and_eval("$pc")), 1)
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_DUMPABLE, 0, 0, 0, 0)


def main():
    # gdb starts a worker thread for each core before "maint set
    # worker-threads 0" ends them, and on a busy machine they take a while to
    # go: until then they hold the step's processes that the watchdog's thread
    # needs ("can't start new thread").
    waited = time.monotonic()
    while gdb_workers() and time.monotonic() - waited < 10:
        time.sleep(0.01)
    # gdb has started and read the program, which has not run: the driver
    # says whether it runs (the ring's reading and the plain runs come
    # first), and how long the session may take from then.
    seconds = None
    if "JUDGE_GO" in os.environ:
        go = int(os.environ["JUDGE_GO"])
        said = os.read(go, 64).split()
        os.close(go)
        if len(said) != 2 or said[0] != b"go":
            return
        seconds = float(said[1])
    global STARTED
    STARTED = time.monotonic()
    config = Config(os.environ["JUDGE_CONFIG"], seconds)
    channel = Channel(config.facts_fd)
    judge = Judge(config)
    try:
        judge.run()
    except Exception as error:  # the facts gathered so far still go out
        gdb.write(f"judge stopped: {type(error).__name__}: {error}\n")
        judge.facts["stopped"] = f"{type(error).__name__}: {error}"
    finally:
        channel.send(judge.facts)
    if not alive():
        # The facts are out and the program is gone: gdb's own ending (its
        # Python's teardown) would take a fiftieth of a second more, which
        # the driver waits out.
        gdb.flush(stream=gdb.STDOUT)
        gdb.flush(stream=gdb.STDERR)
        os._exit(0)


main()
