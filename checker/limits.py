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
# Under gdb, a call's and a run's limits are the program's processor time,
# which a busy machine does not shorten; one that waits (a sleep) is stopped
# at this many times them on the clock.
WALL_FACTOR = 2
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
# Each step's processes (threads count) and the address space of each.  gdb
# with its Python needs some 400 MB and a dozen threads, more than 2 GiB can
# give as equal shares: the gdb step is bounded as a whole only by a cgroup.
STEPS = {"build": (8, 256 << 20), "run": (32, 32 << 20), "debug": (16, 512 << 20)}
# Under qemu-user, which takes some 200 MB of address space, and at 256 MiB
# fails to map a program more often than not.
EMULATED_STEPS = {"build": STEPS["build"], "run": (4, 448 << 20), "debug": STEPS["debug"]}
# The open files of each of the program's processes, in its runs and under
# gdb.  A file in memory (memfd), a pipe or a socket holds memory that no
# address space shows, for as long as a descriptor of it is open: at most the
# file-size limit each (a memfd grows no larger, a pipe holds at most 1 MiB),
# and as much again in flight between processes (descriptors passed over a
# socket, which the kernel counts against the same limit).  The compiler runs
# none of the submission's code and keeps the usual limit.
PROGRAM_FILES = 16
# The writable places of a sandbox, each a tmpfs of this size made for the
# step and gone with it; the sandbox's / and /dev are read-only, and it has
# no /dev/shm to write in.
TMPFS_BYTES = {"/tmp": 48 << 20, "/work": 48 << 20}
# What a step leaves outside, through descriptors it was handed: the program
# and the compiler's messages (BUILD_FILE_BYTES each), what a run printed
# (two files of RUN_FILE_BYTES) and gdb's log.  With the step's own tmpfs,
# all of it stays within SUBMISSION_FILES.
assert (sum(TMPFS_BYTES.values()) + 2 * BUILD_FILE_BYTES + 2 * RUN_FILE_BYTES
        + DEBUG_FILE_BYTES <= SUBMISSION_FILES)
FILE_BYTES = {"build": BUILD_FILE_BYTES, "run": RUN_FILE_BYTES, "debug": DEBUG_FILE_BYTES}


def step_memory(step, emulated=False):
    """The memory that the processes of STEP can hold at once where no
    cgroup counts them: each its address space and the files in memory of
    its open files, and the files in flight; for the compiler, the address
    spaces alone."""
    count, size = (EMULATED_STEPS if emulated else STEPS)[step]
    if step == "build":
        return count * size
    return count * (size + PROGRAM_FILES * FILE_BYTES[step]) + PROGRAM_FILES * FILE_BYTES[step]


# The compiler and each run stay within SUBMISSION_MEMORY even where no cgroup counts them.
assert all(step_memory(step, emulated) <= SUBMISSION_MEMORY
           for step in ("build", "run") for emulated in (False, True))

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
    tmpfs = " and ".join(str(TMPFS_BYTES[place] >> 20) for place in ("/tmp", "/work"))
    rows = [
        ("bound", "compiler", "each run", "gdb's session"),
        ("---",) * 4,
        (f"time, of what is left of the submission's {seconds_text(SUBMISSION_SECONDS)}",
         seconds_text(BUILD_SECONDS), seconds_text(RUN_SECONDS),
         f"{seconds_text(DEBUG_SECONDS)} (each call of a level and the program's run "
         f"{seconds_text(CALL_SECONDS)} and {seconds_text(RUN_SECONDS)} of processor time, "
         f"{WALL_FACTOR}× on the clock)"),
        ("processes (threads count)", *(str(count) for count, _ in steps)),
        ("address space of each process", *(size_text(size) for _, size in steps)),
        ("open files of each of the program's processes", "", str(PROGRAM_FILES),
         str(PROGRAM_FILES)),
        ("size of each file it writes (`RLIMIT_FSIZE`, a file in memory too)",
         *(size_text(FILE_BYTES[step]) for step in ("build", "run", "debug"))),
        ("memory in all, with systemd (a cgroup)", *(size_text(SUBMISSION_MEMORY),) * 3),
        ("memory in all, without systemd",
         *(f"{step_memory(step) / (1 << 30):.1f} GiB".replace(".0 GiB", " GiB")
           for step in ("build", "run", "debug"))),
        ("files it writes outside", "the program and its messages", "what it prints",
         "gdb's log"),
        ("`/tmp`, `/work`", f"{tmpfs} MiB tmpfs, new for each command, and no `/dev/shm`",
         "", ""),
    ]
    return ["|" + "|".join(f" {cell} " if cell else " " for cell in row) + "|"
            if row[0] != "---" else "|---|---|---|---|" for row in rows]
