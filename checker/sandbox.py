"""Where each submission is built, run and debugged: the limits, the tools,
the processes (each in a session of its own, killed with all it started) and
the bubblewrap sandbox."""

import ctypes
import functools
import os
import shutil
import signal
import subprocess
import tempfile
import threading

from packages import by_command
from text import excerpt

# Limits.  Each run is killed, with everything it started, at its time limit.
BUILD_SECONDS = 20
RUN_SECONDS = 5
CALL_SECONDS = 2.0
DEBUG_SECONDS = 30
MEMORY_BYTES = 1 << 30
DEBUG_MEMORY_BYTES = 2 << 30   # gdb with its Python takes 500-800 MB of address space
BUILD_FILE_BYTES = 64 << 20
RUN_FILE_BYTES = 1 << 20       # what one run may print
DEBUG_FILE_BYTES = 4 << 20     # gdb's log, and what the program prints under gdb
PROCESSES = 256                # beyond those the sandbox's user already has

# The environment every program and tool starts with; HOME is inside the
# sandbox's scratch folder.
BASE_ENV = {"PATH": "/usr/bin:/bin", "LANG": "C"}

# The Debian package of each tool, from the project's one table of them.
DEBIAN_PACKAGE = by_command()


class UsageError(Exception):
    """Ends the command with status 2 and the message."""


class Interrupted(Exception):
    """Raised in a worker once the command has been told to stop."""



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


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children", encoding="ascii") as listing:
            return [int(child) for child in listing.read().split()]
    except (OSError, ValueError):
        return []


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


def run_process(command, *, stdin, stdout, stderr, timeout, env, cwd=None, pass_fds=()):
    """Runs COMMAND to its end or its time limit; returns (status, timed out).
    A status above 128 is a signal's number + 128, as bwrap reports one."""
    if stopping.is_set():
        raise Interrupted()
    with live_lock:
        process = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=stderr, env=env,
                                   cwd=cwd, pass_fds=pass_fds, start_new_session=True)
        live.add(process)
    timed_out = False
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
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


def become_subreaper():
    """What a command leaves when its parent has gone comes to this process,
    which kills and collects it, instead of to init, which in a container
    may never collect it."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


def reap_orphans():
    mine = os.getpid()
    with live_lock:
        started = {process.pid for process in live}
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) in started:
                continue
            try:
                with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            if parent == mine:
                try:
                    os.kill(int(entry), signal.SIGKILL)
                    os.waitpid(int(entry), 0)
                except (ProcessLookupError, ChildProcessError):
                    pass


def stop_everything():
    stopping.set()
    with live_lock:
        for process in list(live):
            kill_group(process)


def remove_tree(path):
    """Removes a folder whatever modes a program gave what it left there."""
    for root, folders, _ in os.walk(path):
        for folder in folders:
            inner = os.path.join(root, folder)
            if not os.path.islink(inner):
                os.chmod(inner, 0o700)
    shutil.rmtree(path, ignore_errors=True)


def scratch_parent(isolated):
    """Where the scratch folders go: the temporary folder, unless the
    sandbox's user, nobody, could not reach it (a TMPDIR in a private home)."""
    parent = tempfile.gettempdir()
    if not isolated or os.geteuid() != 0:
        return parent
    path = os.path.realpath(parent)
    while True:
        if not os.stat(path).st_mode & 0o001:
            return "/tmp"
        if path == "/":
            return parent
        path = os.path.dirname(path)


def sandbox_problem():
    """Why no sandbox can be made here, or None."""
    if not shutil.which("bwrap"):
        return "bubblewrap is not installed (Debian's package bubblewrap)"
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


def user_processes(uid):
    count = 0
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.stat(f"/proc/{entry}").st_uid == uid:
                    count += 1
            except OSError:
                pass
    return count


# The sandbox.

class Sandbox:
    """Where one submission is built, run and debugged.

    With isolation, each command runs in a bubblewrap sandbox of its own, as
    an unprivileged uid (nobody, when the checker runs as root): its own
    user, pid, network and IPC namespaces, no terminal (a new session), a
    private /tmp, the system's /usr read-only, and of the checker's files only
    what this submission needs, under /sub, read-only.  Its one writable
    folder, /work, is new for each command, so no run sees what an earlier
    one left."""

    def __init__(self, isolated, root_folder, judge_path):
        self.isolated = isolated
        self.root = root_folder
        self.judge_path = judge_path
        self.runs = 0
        self.extra = []      # folders of its own elsewhere, removed with it
        self.as_root = isolated and os.geteuid() == 0
        if self.as_root:
            self.uid, self.gid = 65534, 65534
            os.chown(self.root, self.uid, self.gid)
        else:
            self.uid, self.gid = os.geteuid(), os.getegid()
        for part in ("src", "bin", "conf", "checker"):
            os.mkdir(os.path.join(self.root, part))
        # A copy, which the sandbox's user can read wherever the checker is.
        shutil.copyfile(judge_path, os.path.join(self.host("checker"), "judge.py"))
        if self.as_root:
            # The compiler writes the program there; later runs see it read-only.
            os.chown(self.host("bin"), self.uid, self.gid)

    def host(self, part):
        return os.path.join(self.root, part)

    def inside(self, part):
        """The path a command sees for a folder of this submission's."""
        if part == "checker":
            return "/checker" if self.isolated else self.host("checker")
        return f"/sub/{part}" if self.isolated else self.host(part)

    def new_work(self):
        self.runs += 1
        work = self.host(f"work-{self.runs}")
        os.mkdir(work, 0o700)
        if self.as_root:
            os.chown(work, self.uid, self.gid)
        return work

    def command(self, argv, *, work, cwd, env, file_bytes, seconds, memory=True,
                writable=(), judge=False):
        limits = [tool("prlimit"), f"--fsize={file_bytes}", "--core=0",
                  f"--cpu={seconds * 2}", f"--nproc={PROCESSES + user_processes(self.uid)}"]
        if memory:
            limits.append(f"--as={DEBUG_MEMORY_BYTES if judge else MEMORY_BYTES}")
        limits.append("--")
        if not self.isolated:
            return limits + argv, dict(env), cwd if cwd != "/work" else work
        prefix = limits
        if self.as_root:
            prefix += [tool("setpriv"), "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        box = [tool("bwrap"), "--unshare-all", "--die-with-parent", "--new-session",
               *system_folders(), "--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp", "--dir", "/tmp/elsewhere"]
        for part in ("src", "bin", "conf"):
            if part in writable:
                box += ["--bind", self.host(part), self.inside(part)]
            else:
                box += ["--ro-bind", self.host(part), self.inside(part)]
        if judge:
            box += ["--ro-bind", self.host("checker"), "/checker"]
        box += ["--bind", work, "/work", "--chdir", cwd, "--clearenv"]
        for name, value in env.items():
            box += ["--setenv", name, value]
        return prefix + box + ["--"] + argv, {}, None

    def run(self, argv, *, stdin, stdout, stderr, seconds, file_bytes, env=None,
            cwd="/work", memory=True, writable=(), pass_fds=(), judge=False, work=None):
        """Runs ARGV in the folder WORK, which is /work inside the sandbox,
        or in a new one."""
        work = work or self.new_work()
        env = dict(BASE_ENV, HOME="/work" if self.isolated else work, **(env or {}))
        if not self.isolated:
            if cwd == "/tmp/elsewhere":
                cwd = os.path.join(work, "elsewhere")
                os.mkdir(cwd)
        command, host_env, host_cwd = self.command(
            argv, work=work, cwd=cwd, env=env, file_bytes=file_bytes, seconds=seconds,
            memory=memory, writable=writable, judge=judge)
        if self.isolated:
            host_env = {"PATH": os.environ.get("PATH", BASE_ENV["PATH"])}
        return run_process(command, stdin=stdin, stdout=stdout, stderr=stderr,
                           timeout=seconds, env=host_env, cwd=host_cwd, pass_fds=pass_fds)


