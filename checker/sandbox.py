"""Where each submission is built, run and debugged: the limits, the tools,
the processes (each in a session of its own, killed with all it started) and
the bubblewrap sandbox."""

import ctypes
import fcntl
import functools
import importlib.util
import math
import os
import secrets
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import weakref

from files import remove_tree  # noqa: F401 (the checker's one way to remove a tree)
from packages import by_command
from text import excerpt

# Limits, from the one table of them.  Each run is killed, with everything it
# started, at its time limit.
from limits import (BUILD_FILE_BYTES, BUILD_SECONDS, CALL_SECONDS,  # noqa: E402,F401
                    DEBUG_FILE_BYTES, DEBUG_SECONDS, EMULATED_STEPS, PROGRAM_FILES,
                    RUN_FILE_BYTES, RUN_SECONDS, SHARED_PROCESSES, STEPS, SUBMISSION_FILES,
                    SUBMISSION_MEMORY, SUBMISSION_PROCESSES, TMPFS_BYTES, step_memory)

# As root, each sandbox runs as a uid of its own from this range, which no
# account uses (above the ranges that systemd and container managers take),
# so that the kernel's count of a uid's processes is that sandbox's alone.
SANDBOX_UID_BASE = 2_000_000_000
SANDBOX_UIDS = 4096
SLOT_LOCKS = ("/run/factorial-checker", "/tmp/factorial-checker-slots")

# The environment every program and tool starts with; HOME is inside the
# sandbox's scratch folder.
BASE_ENV = {"PATH": "/usr/bin:/bin", "LANG": "C"}

# The Debian package of each tool, from the project's one table of them.
DEBIAN_PACKAGE = by_command()


class UsageError(Exception):
    """Ends the command with status 2 and the message."""


class Interrupted(Exception):
    """Raised in a worker once the command has been told to stop."""


class MachineFault(Exception):
    """A step of a submission's check could not start here: the sandbox or a
    tool before it failed, and nothing of the submission ran.  Its text
    names the step and quotes what failed."""



# Tools.

@functools.cache
def system_folders():
    """The system's folders that every sandbox sees, read-only, as bwrap's
    arguments: they are the same for every command."""
    mounts = ["--ro-bind", "/usr", "/usr"]
    for top in ("bin", "sbin", "lib", "lib32", "lib64", "libx32"):
        path = "/" + top
        if os.path.islink(path):
            mounts += ["--symlink", os.readlink(path), path]
        elif os.path.isdir(path):
            mounts += ["--ro-bind", path, path]
    if os.path.isdir("/usr/lib/debug"):
        # Separate debug information of the system's libraries: gdb would
        # spend seconds and hundreds of MB reading what no check needs.
        mounts += ["--tmpfs", "/usr/lib/debug"]
    if os.path.exists("/etc/ld.so.cache"):
        mounts += ["--ro-bind", "/etc/ld.so.cache", "/etc/ld.so.cache"]
    return tuple(mounts)


@functools.cache
def tool(name):
    path = shutil.which(name)
    if not path:
        raise UsageError(f"{name} is not installed (Debian's package {DEBIAN_PACKAGE[name]})")
    return path


def trace_problem(name, emulated):
    """Why gdb cannot check a program here, or None."""
    path = shutil.which(name)
    if not path:
        package = DEBIAN_PACKAGE.get(os.path.basename(name), os.path.basename(name))
        return f"{name} is not installed (Debian's package {package})"
    env = dict(BASE_ENV, HOME=tempfile.gettempdir())
    try:
        probe = subprocess.run([path, "-nx", "-q", "-batch", "-ex", 'python print("python")'],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               env=env, timeout=30, check=False)
        if probe.stdout.strip() != "python":
            return f"{name} has no Python, which the checks are written in"
        if emulated:
            return None
        probe = subprocess.run([path, "-nx", "-q", "-batch", "-ex", "starti",
                                "-ex", 'printf "traced\\n"', shutil.which("true") or "/bin/true"],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               env=env, timeout=30, check=False)
    except subprocess.TimeoutExpired:
        return f"{name} did not answer within 30 s"
    if "traced" not in probe.stdout + probe.stderr:
        return f"{name} cannot trace a program here (the kernel refuses ptrace)"
    return None



# Processes: every one is started in a session of its own, so that it can be
# killed with all it started, and registered, so that Ctrl-C kills it too.

stopping = threading.Event()
live = set()
live_lock = threading.Lock()
scratch_folders = set()


def children(pid, thread=None):
    """The children of a process's main thread, or of THREAD of it."""
    try:
        with open(f"/proc/{pid}/task/{thread or pid}/children", encoding="ascii") as listing:
            return [int(child) for child in listing.read().split()]
    except (OSError, ValueError):
        return []  # none, or a thread that has ended


def kill_group(process):
    """Kills a command and all it started.  A sandbox's first process, in a
    session of its own, goes first: its pid namespace dies with it, and
    bwrap, its parent, collects it and exits, so that no zombie is left to
    a parent that has gone."""
    if process.poll() is None:
        for child in children(process.pid):
            try:
                os.kill(child, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        try:
            process.wait(1)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def run_process(command, *, stdin, stdout, stderr, timeout, env, cwd=None, pass_fds=(),
                started=None):
    """Runs COMMAND to its end or its time limit; returns (status, timed out).
    A status above 128 is a signal's number + 128, as bwrap reports one.
    STARTED is called once the command has its own copies of PASS_FDS."""
    if stopping.is_set():
        raise Interrupted()
    with live_lock:
        process = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=stderr, env=env,
                                   cwd=cwd, pass_fds=pass_fds, start_new_session=True)
        live.add(process)
    timed_out = False
    try:
        if started is not None:
            started()
        timed_out = not ended_within(process, timeout)
    finally:
        # Whatever the program left running in its session goes with it.
        kill_group(process)
        process.wait()
        with live_lock:
            live.discard(process)
        reap_orphans()
    if stopping.is_set():
        raise Interrupted()
    status = process.returncode
    return (128 - status if status < 0 else status), timed_out


def ended_within(process, seconds):
    """Waits for PROCESS to end, for SECONDS at most; whether it ended.  A
    descriptor of the process wakes this as it ends, where Popen.wait's own
    time limit polls, and sees the end up to 50 ms late."""
    try:
        fd = os.pidfd_open(process.pid)
    except (AttributeError, OSError):
        try:
            process.wait(seconds)
            return True
        except subprocess.TimeoutExpired:
            return False
    try:
        waiting = select.poll()
        waiting.register(fd, select.POLLIN)
        deadline = time.monotonic() + seconds
        while not waiting.poll(max(0.0, deadline - time.monotonic()) * 1000):
            if time.monotonic() >= deadline:
                return process.poll() is not None
    finally:
        os.close(fd)
    process.wait()
    return True


def become_subreaper():
    """What a command leaves when its parent has gone comes to this process,
    which kills and collects it, instead of to init, which in a container
    may never collect it."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


def die_with_parent(signum, parent):
    """SIGNUM comes to this process when the thread that started it ends,
    or has already come: its parent PARENT is gone."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signum, 0, 0, 0)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        return
    if os.getppid() != parent:
        os.kill(os.getpid(), signum)


def reap_orphans():
    """Kills and collects what came to this process when its parent had
    gone: the children of its threads that it did not start itself."""
    with live_lock:
        started = {process.pid for process in live}
        for pid in own_children():
            if pid in started:
                continue
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass


def own_children():
    """This process's children: from its threads' lists of them, where the
    kernel keeps such lists, else from every process's parent."""
    mine = os.getpid()
    if os.path.exists(f"/proc/{mine}/task/{mine}/children"):
        return [child for thread in os.listdir(f"/proc/{mine}/task")
                for child in children(mine, thread)]
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if parent == mine:
            found.append(int(entry))
    return found


def stop_everything():
    stopping.set()
    with live_lock:
        for process in list(live):
            kill_group(process)


def stop_on_signals():
    """SIGTERM and SIGHUP stop this process as Ctrl-C does."""
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, interrupted_by_signal)


def interrupted_by_signal(number, _frame):
    raise KeyboardInterrupt()


def stop_and_clear():
    """What a process that was stopped leaves of its checks: none of their
    commands, and none of their scratch folders."""
    stop_everything()
    for folder in list(scratch_folders):
        remove_tree(folder)


def reachable_by_others(path, mode=0o001):
    """Whether a uid of no group of the path's could reach PATH: every
    folder on the way searchable by others, and PATH itself MODE for them."""
    path = os.path.realpath(path)
    try:
        if os.stat(path).st_mode & mode != mode:
            return False
        while path != "/":
            path = os.path.dirname(path)
            if not os.stat(path).st_mode & 0o001:
                return False
    except OSError:
        return False
    return True


def scratch_parent():
    """Where the scratch folders go: the temporary folder, unless the
    sandbox's user, a uid of its own when the checker runs as root, could not
    reach it (a TMPDIR in a private home)."""
    parent = tempfile.gettempdir()
    if os.geteuid() != 0 or reachable_by_others(parent):
        return parent
    return "/tmp"


def sandbox_problem():
    """Why no sandbox can be made here, or None."""
    if not shutil.which("bwrap"):
        return "bubblewrap is not installed (Debian's package bubblewrap)"
    if ipc_filter()[0] is not None:
        # bwrap made its sandbox to load the filter in: one probe is enough.
        return None
    command = ["bwrap", "--unshare-all", "--die-with-parent", "--new-session",
               "--ro-bind", "/", "/", "--", "true"]
    if os.geteuid() == 0:
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
    try:
        probe = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, timeout=30, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        return f"bubblewrap cannot make a sandbox here ({error})"
    if probe.returncode != 0:
        said = excerpt(probe.stderr.strip().splitlines()[-1] if probe.stderr.strip() else
                       f"status {probe.returncode}", 200)
        return f"bubblewrap cannot make a sandbox here ({said})"
    return None


def user_processes(*uids):
    """How many processes run as any of UIDS."""
    count = 0
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.stat(f"/proc/{entry}").st_uid in uids:
                    count += 1
            except OSError:
                pass
    return count


# The sandbox's seccomp filters: classic BPF programs (struct sock_filter,
# linux/filter.h), which bwrap loads last, just before the command starts.

AUDIT_ARCH_X86_64 = 0xC000003E
X32_SYSCALL_BIT = 0x40000000
RET_ALLOW, RET_ERRNO = 0x7FFF0000, 0x00050000
ENOSYS = 38


def bpf(instructions):
    """Classic BPF from (operation, k, jump if true, jump if false) and
    ("label", name); a jump names a label or is None for the next one."""
    codes = {"ld": 0x20, "jeq": 0x15, "jset": 0x45, "ret": 0x06}
    where, at = {}, 0
    for item in instructions:
        if item[0] == "label":
            where[item[1]] = at
        else:
            at += 1
    program, at = b"", 0
    for item in instructions:
        if item[0] == "label":
            continue
        operation, k, *jumps = item + (None,) * (4 - len(item))
        offsets = [0 if jump is None else where[jump] - at - 1 for jump in jumps]
        assert all(0 <= offset <= 255 for offset in offsets), item
        program += struct.pack("=HBBI", codes[operation], *offsets, k)
        at += 1
    return program


# The filter of every command that runs the program (its runs, and gdb's
# session): System V's shared memory, message queues and semaphores fail as
# where the kernel has none (ENOSYS).  Their memory outlives every process
# that made it, until the sandbox's IPC namespace ends, and no limit of a
# process counts it; nothing the exercise needs uses them.  So does a call of
# another ABI (i386's, x32's), whose numbers differ.
SYSV_IPC = {"shmget": 29, "semget": 64, "msgget": 68}


def ipc_program():
    code = [("ld", 4), ("jeq", AUDIT_ARCH_X86_64, None, "missing"),
            ("ld", 0), ("jset", X32_SYSCALL_BIT, "missing", None)]
    code += [("jeq", number, "missing", None) for number in SYSV_IPC.values()]
    code += [("ret", RET_ALLOW), ("label", "missing"), ("ret", RET_ERRNO | ENOSYS)]
    return bpf(code)


# The probe of bwrap's filter, started ahead (start_probe) by checker/check
# so that it runs while the rest of the checker is imported.
early_probe = {}


def start_probe():
    def probe():
        early_probe["found"] = loaded_filter(ipc_program())
    early_probe["thread"] = threading.Thread(target=probe, daemon=True)
    early_probe["thread"].start()


@functools.cache
def ipc_filter():
    """(the filter, None), or (None, why there is none here)."""
    if "thread" in early_probe:
        early_probe["thread"].join()
    return early_probe.get("found") or loaded_filter(ipc_program())


def loaded_filter(program):
    """(PROGRAM, None) where bwrap loads it here, else (None, why not)."""
    if os.uname().machine != "x86_64":
        return None, (f"the filter is built for x86_64 alone, and this machine is "
                      f"{os.uname().machine}")
    command = ["bwrap", "--unshare-all", "--die-with-parent", "--new-session",
               "--ro-bind", "/", "/", "--add-seccomp-fd", None, "--", "true"]
    if os.geteuid() == 0:
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
    fd = filter_file(program)
    command[command.index(None)] = str(fd)
    try:
        probe = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, timeout=30, check=False,
                               pass_fds=(fd,))
    except (OSError, subprocess.TimeoutExpired) as error:
        return None, f"bubblewrap could not load it ({error})"
    finally:
        os.close(fd)
    if probe.returncode != 0:
        return None, f"bubblewrap could not load it ({excerpt(probe.stderr.strip(), 200)})"
    return program, None


def filter_file(program):
    """A descriptor of a file in memory holding PROGRAM, read from its start."""
    fd = os.memfd_create("stdin-filter", os.MFD_CLOEXEC)
    os.write(fd, program)
    os.lseek(fd, 0, os.SEEK_SET)
    return fd


# How far each sandbox is bounded here.

settings = {"emulated": False}


def configure(*, emulated):
    """What every sandbox of this run shares: whether the program runs
    under an emulator (qemu-user), whose steps take more address space."""
    settings["emulated"] = bool(emulated)


@functools.cache
def systemd_scopes():
    """Whether each step can run in a cgroup v2 scope of its own, made by
    systemd-run, which counts the memory (the tmpfs and the kernel's own
    included) and the processes of the step as a whole: as root, where
    systemd runs the machine and answers."""
    if os.geteuid() != 0 or not os.path.isdir("/run/systemd/system") \
            or not shutil.which("systemd-run"):
        return False
    try:
        probe = subprocess.run([shutil.which("systemd-run"), "--scope", "--quiet", "--collect",
                                "-p", "MemoryMax=64M", "-p", "TasksMax=4", "--", "true"],
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                               check=False)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return probe.returncode == 0


def bounds_notes(isolated):
    """What this machine cannot bound as the table in TEACHING.md says, one
    line each, for the terminal once."""
    if not isolated:
        return ["note  without a sandbox, only each process's own limits hold: no bound on a "
                "submission's files or on its processes as a whole"]
    notes = []
    if ipc_filter()[1]:
        notes.append(f"note  no filter keeps the program from System V's shared memory, whose "
                     f"memory no limit of a process counts: {ipc_filter()[1]}")
    if os.geteuid() != 0:
        notes.append(f"note  not run as root, every sandbox runs as your uid ({os.geteuid()}): "
                     f"the cap of processes is not each submission's, {SUBMISSION_PROCESSES}, but "
                     f"{SHARED_PROCESSES} for each command beyond those your uid already runs, "
                     "its own and every sandbox's")
    if not systemd_scopes():
        emulated = settings["emulated"]
        notes.append("note  no cgroup for each sandbox here (that takes root and systemd): "
                     "memory is bounded process by process, as the processes of a step times "
                     "what each may hold (its address space, and for each of the program's "
                     f"{PROGRAM_FILES} open files a file in memory as large as the file-size "
                     "limit): " + ", ".join(
                         f"{step_memory(step, emulated) / (1 << 30):.1f} GiB for {what}"
                         for step, what in (("build", "the compiler"), ("run", "each run"),
                                            ("debug", "gdb's session")))
                     + "; what the kernel keeps for them is not counted")
    return notes


@functools.cache
def slot_locks():
    """The folder of the lock files that keep each sandbox's uid its own,
    among the checkers that run on this machine at once: root's alone."""
    for path in SLOT_LOCKS:
        if not os.path.isdir(os.path.dirname(path)):
            continue
        try:
            os.mkdir(path, 0o700)
        except FileExistsError:
            pass
        except OSError:
            continue
        try:
            fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
        except OSError as error:
            raise UsageError(f"{path} cannot be opened ({error.strerror}): the checker keeps "
                             "its locks there") from None
        info = os.fstat(fd)
        if info.st_uid != 0 or info.st_mode & 0o022:
            os.close(fd)
            raise UsageError(f"{path} is not root's alone (mode {stat.filemode(info.st_mode)}, "
                             f"uid {info.st_uid}): the checker keeps its locks there")
        return fd
    raise UsageError(f"none of {', '.join(SLOT_LOCKS)} can hold the checker's locks")


class Slot:
    """Two uids of the checker's range, the sandbox's own and its plain runs'
    (as many numbers above it as the range has), this sandbox's alone while
    the lock on one file is held, and run by no process when taken."""

    def __init__(self):
        folder = slot_locks()
        # From a place of its own in the range: checkers in containers of one
        # machine share the kernel's count of a uid's processes, but neither
        # their locks nor the sight of each other's processes.
        start = secrets.randbelow(SANDBOX_UIDS)
        for number in ((start + offset) % SANDBOX_UIDS for offset in range(SANDBOX_UIDS)):
            fd = os.open(str(number), os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC,
                         0o600, dir_fd=folder)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                os.close(fd)
                continue
            uid = SANDBOX_UID_BASE + number
            if user_processes(uid, uid + SANDBOX_UIDS):
                os.close(fd)
                continue
            self.fd, self.uid, self.run_uid = fd, uid, uid + SANDBOX_UIDS
            return
        raise UsageError(f"every uid from {SANDBOX_UID_BASE} to "
                         f"{SANDBOX_UID_BASE + 2 * SANDBOX_UIDS - 1} is taken by another "
                         "sandbox")

    @staticmethod
    def release(fd):
        try:
            os.close(fd)
        except OSError:
            pass


# The sandbox.

# Each step's name in what the checker says when its sandbox fails.
STEP_WORDS = {"build": "compiler", "run": "program's run", "debug": "debugger's session"}


@functools.cache
def compiled(path, stamp, make=False):
    """The judge at PATH compiled, as Python keeps it (its __pycache__ file's
    name and bytes), or None.  gdb's Python cannot write beside the copy of
    the judge in a sandbox, and would otherwise compile it anew in every
    session, a thirtieth of a second of each.  It is kept where an import
    would keep it, beside PATH or under PYTHONPYCACHEPREFIX, and written, as
    an import's is, unless PYTHONDONTWRITEBYTECODE says not to: then, with
    MAKE, it is compiled for this run alone, and written only into the
    sandboxes' copies.  The gdb of another Python version looks for a file
    of another name, and compiles the judge itself.  STAMP, PATH's time and
    size, keeps the answer only as long as the file is the same."""
    cached = importlib.util.cache_from_source(path)
    try:
        with open(path, "rb") as file:
            source = file.read()
        try:
            with open(cached, "rb") as file:
                kept = file.read()
        except OSError:
            kept = b""
        if not current(kept, source, os.stat(path)):
            if sys.dont_write_bytecode and not make:
                return None
            # (Imported here, where it is needed once for each change of the
            # judge: its own imports take longer than reading what it kept.)
            import py_compile
            with tempfile.TemporaryDirectory() as scratch:
                target = os.path.join(scratch, "judge.pyc") if sys.dont_write_bytecode \
                    else cached
                try:
                    py_compile.compile(path, cfile=target, doraise=True)
                except py_compile.PyCompileError:
                    return None
                with open(target, "rb") as file:
                    kept = file.read()
    except OSError:
        return None
    return os.path.basename(cached), kept


def current(kept, source, stat_result):
    """Whether KEPT, a compiled file's bytes, was compiled from SOURCE by this
    Python: by its time and size, or by its hash (PEP 552's two kinds)."""
    if len(kept) < 16 or kept[:4] != importlib.util.MAGIC_NUMBER:
        return False
    flags = int.from_bytes(kept[4:8], "little")
    if flags & 1:
        return kept[8:16] == importlib.util.source_hash(source)
    return (int.from_bytes(kept[8:12], "little") == int(stat_result.st_mtime) & 0xFFFFFFFF
            and int.from_bytes(kept[12:16], "little") == stat_result.st_size & 0xFFFFFFFF)


def read_pipe(fd, limit=1 << 16):
    """What a pipe holds once its every writer has closed, LIMIT bytes at most."""
    data = b""
    while len(data) < limit:
        chunk = os.read(fd, limit - len(data))
        if not chunk:
            break
        data += chunk
    return data


def what_failed(stream, status):
    """The last line that bwrap (or a tool before it) wrote on STREAM, a file
    that only they wrote to, as the command never started; else its status."""
    said = ""
    try:
        # Opened anew: the step may have been handed it for writing alone.
        fd = os.open(f"/proc/self/fd/{stream.fileno()}", os.O_RDONLY | os.O_CLOEXEC)
        try:
            said = os.pread(fd, 4096, 0).decode("utf-8", errors="replace")
        finally:
            os.close(fd)
    except (AttributeError, OSError, ValueError):
        pass  # no file: the status alone
    lines = [line.strip() for line in said.splitlines() if line.strip()]
    return excerpt(lines[-1], 200) if lines else f"status {status}"


class Sandbox:
    """Where one submission is built, run and debugged.

    With isolation, each command runs in a bubblewrap sandbox of its own:
    its own user, pid, network and IPC namespaces, no terminal (a new
    session), the system's /usr read-only, and of the checker's files only
    what this submission needs, under /sub, read-only.  Its writable places,
    /tmp and /work, are tmpfs of their own sizes, new for each
    command, so no run sees what an earlier one left; / and /dev are
    read-only.

    Nothing of a submission runs as root: when the checker runs as root,
    every command of this sandbox runs as a uid of its own (Slot), which
    no other sandbox has at the same time, so that the count of processes
    is this submission's alone; without isolation too (the learner's way
    where bubblewrap cannot make a sandbox).  Not as root, every command runs
    as the checker's uid."""

    def __init__(self, isolated, root_folder, judge_path, budget=None):
        self.isolated = isolated
        # With a budget, every command ends by then, whatever its own limit.
        self.deadline = time.monotonic() + budget if budget else None
        self.root = root_folder
        self.runs = 0
        self.extra = []      # folders of its own elsewhere, removed with it
        self.drops = os.geteuid() == 0
        if self.drops:
            # The plain runs have a uid of their own: gdb waits beside them
            # (submission.py), and a run that forks to its cap of processes
            # leaves gdb's its own.
            slot = Slot()
            self.uid = self.gid = slot.uid
            self.run_uid = slot.run_uid
            self._slot = weakref.finalize(self, Slot.release, slot.fd)
            # The folder stays root's: its uid may pass through, to what it is given.
            os.chmod(self.root, 0o711)
        else:
            self.uid, self.gid = os.geteuid(), os.getegid()
            self.run_uid = self.uid
            self._slot = None
        for part in ("src", "bin", "conf", "checker"):
            os.mkdir(os.path.join(self.root, part), 0o755)
        # A copy, which the sandbox's user can read wherever the checker is,
        # with its time, which its compiled form beside it is checked against.
        self.judge_path = judge_path
        self.judge_made = None     # the judge compiled while the compiler ran
        shutil.copy2(judge_path, os.path.join(self.host("checker"), "judge.py"))
        if self.drops:
            # The compiler writes the program there; later runs see it read-only.
            os.chown(self.host("bin"), self.uid, self.gid)

    def compiled_judge(self, make=False):
        """The judge compiled (compiled()), or None."""
        judge_stat = os.stat(self.judge_path)
        return compiled(self.judge_path, (judge_stat.st_mtime_ns, judge_stat.st_size), make)

    def place_compiled_judge(self):
        """Puts the judge compiled beside this sandbox's copy, where it was
        compiled from that copy's text: gdb's Python reads it instead of
        compiling the judge itself.  What is not at hand is not made here,
        where gdb would compile it beside the ring's reading."""
        kept = self.judge_made or self.compiled_judge()
        copy = os.path.join(self.host("checker"), "judge.py")
        with open(copy, "rb") as file:
            source = file.read()
        if kept and current(kept[1], source, os.stat(copy)):
            os.makedirs(os.path.join(self.host("checker"), "__pycache__"), 0o755, exist_ok=True)
            with open(os.path.join(self.host("checker"), "__pycache__", kept[0]), "wb") as file:
                file.write(kept[1])

    def close(self):
        """Gives the sandbox's uids back, once its commands have ended."""
        if self._slot is not None:
            self._slot()

    def host(self, part):
        return os.path.join(self.root, part)

    def inside(self, part):
        """The path a command sees for a folder of this submission's."""
        if part == "checker":
            return "/checker" if self.isolated else self.host("checker")
        return f"/sub/{part}" if self.isolated else self.host(part)

    def new_work(self, uid=None):
        """The folder a command works in: in a sandbox, /work is a tmpfs of
        the command's own and this path is only its name outside.  UID: the
        command's, when it is not the sandbox's own (uid_of)."""
        self.runs += 1
        work = self.host(f"work-{self.runs}")
        if not self.isolated:
            os.mkdir(work, 0o700)
            if self.drops:
                os.chown(work, uid or self.uid, uid or self.gid)
        return work

    def step(self, judge, writable):
        return "build" if writable else "debug" if judge else "run"

    def uid_of(self, judge, writable):
        """The uid that a step's command runs as: the plain runs' own, or the
        sandbox's (group the same number)."""
        return self.run_uid if self.step(judge, writable) == "run" else self.uid

    def bounds(self, judge, writable):
        return (EMULATED_STEPS if settings["emulated"] else STEPS)[self.step(judge, writable)]

    def command(self, argv, *, work, cwd, env, file_bytes, seconds, memory=True,
                writable=(), judge=False, seccomp=None, status_fd=None):
        """The command that runs ARGV in this sandbox, its environment and
        folder outside; SECCOMP, a descriptor of a filter that bwrap loads;
        STATUS_FD, one where bwrap writes how the sandbox went (JSON)."""
        processes, address_space = self.bounds(judge, writable)
        uid = self.uid_of(judge, writable)
        if not self.drops:
            # One uid for every sandbox: beyond what it runs already.
            processes = SHARED_PROCESSES + user_processes(uid)
        prefix = []
        if self.drops and systemd_scopes():
            prefix = [tool("systemd-run"), "--scope", "--quiet", "--collect",
                      "-p", f"MemoryMax={SUBMISSION_MEMORY + sum(TMPFS_BYTES.values())}",
                      "-p", "MemorySwapMax=0", "-p", f"TasksMax={processes}", "--"]
        limits = [tool("prlimit"), f"--fsize={file_bytes}", "--core=0",
                  f"--cpu={max(1, math.ceil(seconds * 2))}", f"--nproc={processes}"]
        if not writable and not judge:
            limits.append(f"--nofile={PROGRAM_FILES}")
        if memory:
            limits.append(f"--as={address_space}")
        prefix += limits + ["--"]
        if self.drops:
            prefix += [tool("setpriv"), f"--reuid={uid}", f"--regid={uid}",
                       "--clear-groups",
                       # The step ends with the checker, even when the checker is
                       # killed: bwrap's own --die-with-parent holds only for the
                       # sandbox's processes, not for bwrap itself.
                       "--pdeathsig", "KILL", "--"]
        if not self.isolated:
            if seccomp is not None:
                raise ValueError("a seccomp filter is loaded by bwrap, in a sandbox alone")
            return prefix + argv, dict(env), cwd if cwd != "/work" else work
        box = [tool("bwrap"), "--unshare-all", "--die-with-parent", "--new-session",
               *system_folders(), "--proc", "/proc", "--dev", "/dev",
               "--size", str(TMPFS_BYTES["/tmp"]), "--tmpfs", "/tmp"]
        for part in ("src", "bin", "conf"):
            if part in writable:
                box += ["--bind", self.host(part), self.inside(part)]
            else:
                box += ["--ro-bind", self.host(part), self.inside(part)]
        if judge:
            box += ["--ro-bind", self.host("checker"), "/checker"]
        box += ["--size", str(TMPFS_BYTES["/work"]), "--tmpfs", "/work",
                "--remount-ro", "/dev", "--remount-ro", "/", "--chdir", cwd, "--clearenv"]
        for name, value in env.items():
            box += ["--setenv", name, value]
        for fd in seccomp or ():
            box += ["--add-seccomp-fd", str(fd)]
        if status_fd is not None:
            box += ["--json-status-fd", str(status_fd)]
        return prefix + box + ["--"] + argv, {}, None

    def run(self, argv, *, stdin, stdout, stderr, seconds, file_bytes, env=None,
            cwd="/work", memory=True, writable=(), pass_fds=(), judge=False, work=None,
            seccomp=None, started=None):
        """Runs ARGV in the folder WORK, which is /work inside the sandbox,
        or in a new one; what it leaves there is removed when it ends.
        SECCOMP: a filter that the command runs under,
        beside ipc_filter's, which every command but the compiler's has.
        STARTED: called once the command holds its copies of PASS_FDS, which
        the caller may close then."""
        if self.deadline is not None:
            seconds = max(0.1, min(seconds, self.deadline - time.monotonic()))
        work = work or self.new_work(self.uid_of(judge, writable))
        filter_fds = []
        status_read = status_write = None
        try:
            if self.isolated:
                # bwrap writes the command's exit code there only once the
                # sandbox was set up and the command started.
                status_read, status_write = os.pipe()
                pass_fds = tuple(pass_fds) + (status_write,)
            programs = [seccomp] if seccomp is not None else []
            if self.isolated and not writable and ipc_filter()[0]:
                programs.append(ipc_filter()[0])
            for program in programs:
                filter_fds.append(filter_file(program))
            pass_fds = tuple(pass_fds) + tuple(filter_fds)
            env = dict(BASE_ENV, HOME="/work" if self.isolated else work, **(env or {}))
            command, host_env, host_cwd = self.command(
                argv, work=work, cwd=cwd, env=env, file_bytes=file_bytes, seconds=seconds,
                memory=memory, writable=writable, judge=judge,
                seccomp=filter_fds if self.isolated else (filter_fds or None),
                status_fd=status_write)
            if self.isolated:
                host_env = {"PATH": os.environ.get("PATH", BASE_ENV["PATH"])}
            def spawned():
                # The command has its own copies of these: this process's go,
                # and bwrap's status pipe ends when bwrap's own copy does.
                nonlocal status_write
                for fd in filter_fds:
                    os.close(fd)
                filter_fds.clear()
                if status_write is not None:
                    os.close(status_write)
                    status_write = None
                if started is not None:
                    started()

            status, timed_out = run_process(command, stdin=stdin, stdout=stdout, stderr=stderr,
                                            timeout=seconds, env=host_env, cwd=host_cwd,
                                            pass_fds=pass_fds, started=spawned)
            if status_read is not None:
                if not timed_out and b'"exit-code"' not in read_pipe(status_read):
                    said = stderr if hasattr(stderr, "fileno") else stdout
                    raise MachineFault(f"the sandbox of the {STEP_WORDS[self.step(judge, writable)]} "
                                       f"did not start ({what_failed(said, status)})")
            return status, timed_out
        finally:
            for fd in filter_fds + [status_read, status_write]:
                if fd is not None:
                    os.close(fd)
            remove_tree(work)
