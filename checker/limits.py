"""Every limit the checker sets on a submission, in one place: the sandbox
(sandbox.py), the steps (submission.py) and the rules' words (rules.py) take
them from here, and so does TEACHING.md's table of them, which
`checker/check --list-limits` prints and CI compares."""

# Time.  One deadline for a submission's whole check: each step may take at
# most its own limit, and never more than what is left of the deadline, so
# that a submission is checked within SUBMISSION_SECONDS whatever it does.
SUBMISSION_SECONDS = 20
BUILD_SECONDS = 20
RUN_SECONDS = 5            # each plain run, and the program's run under gdb
CALL_SECONDS = 2.0         # each call that gdb makes of a level
DEBUG_SECONDS = 30
# A run that is stopped short by the deadline, not by its own limit, is
# said to be so; below this, a step is not started at all.
LEAST_SECONDS = 0.5

# Files.  Each process may write files of at most this size.
BUILD_FILE_BYTES = 64 << 20    # the program, and the compiler's messages
RUN_FILE_BYTES = 1 << 20       # what one run may print
DEBUG_FILE_BYTES = 4 << 20     # gdb's log, and what the program prints under gdb

# What one submission may take, all of its processes together, at any time.
SUBMISSION_MEMORY = 2 << 30
SUBMISSION_PROCESSES = 64      # threads count as processes
# Not as root, every sandbox runs as the checker's uid, whose count of
# processes is all of theirs together: each command may start this many
# beyond those the uid runs when it starts.
SHARED_PROCESSES = 256
SUBMISSION_FILES = 256 << 20
# Each step's processes (threads count) and the address space of each.  For
# the compiler and a run, their product is at most SUBMISSION_MEMORY, so the
# step as a whole stays within it even where no cgroup counts it.  gdb with
# its Python needs some 400 MB and a dozen threads, more than 2 GiB can give
# as equal shares: the gdb step is bounded as a whole only by a cgroup.
STEPS = {"build": (8, 256 << 20), "run": (64, 32 << 20), "debug": (16, 512 << 20)}
# Under qemu-user, which takes some 200 MB of address space, and at 256 MiB
# fails to map a program more often than not.
EMULATED_STEPS = {"build": STEPS["build"], "run": (4, 512 << 20), "debug": STEPS["debug"]}
# The writable places of a sandbox, each a tmpfs of this size made for the
# step and gone with it; the sandbox's / and /dev are read-only.
TMPFS_BYTES = {"/tmp": 48 << 20, "/work": 48 << 20, "/dev/shm": 8 << 20}
# What a step leaves outside, through descriptors it was handed: the program
# and the compiler's messages (BUILD_FILE_BYTES each), what a run printed
# (two files of RUN_FILE_BYTES) and gdb's log.  With the step's own tmpfs,
# all of it stays within SUBMISSION_FILES.
assert (sum(TMPFS_BYTES.values()) + 2 * BUILD_FILE_BYTES + 2 * RUN_FILE_BYTES
        + DEBUG_FILE_BYTES <= SUBMISSION_FILES)
assert all(count * size <= SUBMISSION_MEMORY for table in (STEPS, EMULATED_STEPS)
           for step, (count, size) in table.items() if step != "debug")

# The largest main.cpp that is read.
SOURCE_BYTES = 1 << 20
# The memory a program may ask for before main starts (its globals).
MEMORY_BYTES = 1 << 30


def size_text(size):
    if size >= 1 << 30 and size % (1 << 30) == 0:
        return f"{size >> 30} GiB"
    return f"{size >> 20} MiB"


def seconds_text(seconds):
    return f"{seconds:g} s"


def table():
    """TEACHING.md's table of the limits, as Markdown lines."""
    steps = [STEPS[name] for name in ("build", "run", "debug")]
    debug_count, debug_size = STEPS["debug"]
    tmpfs = ", ".join(str(TMPFS_BYTES[place] >> 20) for place in ("/tmp", "/work"))
    rows = [
        ("bound", "compiler", "each run", "gdb's session"),
        ("---",) * 4,
        (f"time, of what is left of the submission's {seconds_text(SUBMISSION_SECONDS)}",
         seconds_text(BUILD_SECONDS), seconds_text(RUN_SECONDS),
         f"{seconds_text(DEBUG_SECONDS)} (each call of a level {seconds_text(CALL_SECONDS)})"),
        ("processes (threads count)", *(str(count) for count, _ in steps)),
        ("address space of each process", *(size_text(size) for _, size in steps)),
        ("memory in all (with systemd: a cgroup)", size_text(SUBMISSION_MEMORY),
         size_text(SUBMISSION_MEMORY), f"{size_text(SUBMISSION_MEMORY)} (without systemd: "
         f"{debug_count} × {size_text(debug_size)})"),
        ("files it writes outside",
         f"the program and its messages, {size_text(BUILD_FILE_BYTES)} each",
         f"what it prints, {size_text(RUN_FILE_BYTES)}",
         f"gdb's log, {size_text(DEBUG_FILE_BYTES)}"),
        ("`/tmp`, `/work`, `/dev/shm`",
         f"{tmpfs} and {TMPFS_BYTES['/dev/shm'] >> 20} MiB tmpfs, new for each command", "", ""),
    ]
    return ["|" + "|".join(f" {cell} " if cell else " " for cell in row) + "|"
            if row[0] != "---" else "|---|---|---|---|" for row in rows]
